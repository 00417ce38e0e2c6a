// Stand-in entry points: opening, commands and keywords.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <string_view>

using standin::Call;
namespace demo = standin::demo;

namespace {
// Batch flag last set by SetBatchMode or cSetBatchMode; it is only stored, and each test reset
// sets it back to 0.
int g_batch = 0; // under the WalkLock
standin::OnReset reset([] { g_batch = 0; });

// The keywords of a dictionary by code, and the same behind the prefix of a module's keyword.
constexpr std::string_view kKeywords[] = {"NODE", "PIPE", "TANK", "PUMP", "VALVE"};
// Indexed by the module code; a code outside 0..4 falls back to the bare prefix "MODULE" in
// cVdrModuleKW.
constexpr std::string_view kModuleKeywords[] = {"MODULENODE", "MODULEPIPE", "MODULETANK",
                                                "MODULEPUMP", "MODULEVALVE"};

// Entry `code` of a list, or `otherwise` for a code out of its range.
template <int N>
std::string_view entry_of(const std::string_view (&list)[N], int code,
                          std::string_view otherwise = "") {
    // A negative code or one at or past N gives `otherwise`: with the default, code 5 in kKeywords
    // yields the empty view.
    return code >= 0 && code < N ? list[code] : otherwise;
}
} // namespace

int VBOpenVandrel() {
    Call c(__func__);
    return c.ret_int(demo::kVersion);
}

int VBOpenVandrelFld(char* folder, int len_folder) {
    Call c(__func__);
    // The folder and then its length are described in the order of the signature's arguments.
    c.str(folder, len_folder).len(len_folder);
    return c.ret_int(demo::kVersion);
}

int VersionVandrel() {
    Call c(__func__);
    return c.ret_int(demo::kVersion);
}

int VBCloseVandrel() {
    Call c(__func__);
    return c.ret_int(0);
}

int cCloseVandrel() {
    Call c(__func__);
    return c.ret_int(0);
}

namespace {
// Both batch entry points share this body; `entry` keeps each call under its own name.
int batch(const char* entry, int* flag) {
    Call c(entry);
    c.i32(flag);
    // A scripted answer replaces the default, so g_batch is left as it was.
    if (c.scripted())
        return c.answer();
    // The flag is read before the lock is taken, and any value, not just 0 or 1, is stored as
    // given.
    const int on = *flag;
    const standin::WalkLock hold;
    g_batch = on;
    return 0;
}
} // namespace

int SetBatchMode(int* flag) {
    return batch(__func__, flag);
}
int cSetBatchMode(int* flag) {
    return batch(__func__, flag);
}

int cChangeWorkFolder(char* folder, signed char* exists, int len_folder) {
    Call c(__func__);
    // `exists` is described as an 8-bit integer, matching its signed char type.
    c.str(folder, len_folder).i8(exists).len(len_folder);
    if (c.scripted())
        return c.answer();
    *exists = 1;
    return 0;
}

namespace {
int text_command(const char* entry, char* scmd, int len) {
    Call c(entry);
    c.str(scmd, len).len(len);
    return c.ret_int(0);
}
// Shared by CmdGen and cCmdGen: five pointer arguments followed by the hidden length of the
// command text.
int generated(const char* entry, int* mprinc, int* mmodul, int* word, char* scmd, int* extmode,
              int len) {
    Call c(entry);
    c.i32(mprinc).i32(mmodul).i32(word).str(scmd, len).i32(extmode).len(len);
    return c.ret_int(0);
}
// Both string lengths follow both strings, `lf` first and then `la`, as in the signature.
int file_command(const char* entry, char* filename, char* args, int lf, int la) {
    Call c(entry);
    c.str(filename, lf).str(args, la).len(lf).len(la);
    return c.ret_int(0);
}
int commit(const char* entry, int* flg) {
    Call c(entry);
    c.i32(flg);
    return c.ret_int(0);
}
} // namespace

int CmdAddForExec(char* scmd, int len) {
    return text_command(__func__, scmd, len);
}
int cCmdAddForExec(char* scmd, int len) {
    return text_command(__func__, scmd, len);
}
int CmdExec(char* scmd, int len) {
    return text_command(__func__, scmd, len);
}
int cCmdExec(char* scmd, int len) {
    return text_command(__func__, scmd, len);
}
int CmdGen(int* a, int* b, int* w, char* s, int* e, int len) {
    return generated(__func__, a, b, w, s, e, len);
}
int cCmdGen(int* a, int* b, int* w, char* s, int* e, int len) {
    return generated(__func__, a, b, w, s, e, len);
}
int CmdCommit(int* flg) {
    return commit(__func__, flg);
}
int cCmdCommit(int* flg) {
    return commit(__func__, flg);
}
int ReadExecCmdFile(char* f, char* a, int lf, int la) {
    return file_command(__func__, f, a, lf, la);
}
int cExecCmdFileArgs(char* f, char* a, int lf, int la) {
    return file_command(__func__, f, a, lf, la);
}
int cExecCmdFile(char* filename, int len) {
    return text_command(__func__, filename, len);
}

// Dictionary codes 0 to 4 name a keyword; any other code writes the empty string and sets `*ln` to
// 0.
int cVdrKeyword(int* dict, int* ln, char* sout, int len_sout) {
    Call c(__func__);
    c.i32(dict).i32(ln).str(sout, len_sout).len(len_sout);
    if (c.scripted())
        return c.answer();
    const std::string_view w = entry_of(kKeywords, *dict);
    // The reported length is the keyword's full size, even if `sout` is shorter.
    standin::put(sout, len_sout, w);
    *ln = static_cast<int>(w.size());
    return 0;
}

int cVdrModuleKW(int* mprinc, int* mmodul, int* ln, char* sout, int len_sout) {
    Call c(__func__);
    c.i32(mprinc).i32(mmodul).i32(ln).str(sout, len_sout).len(len_sout);
    if (c.scripted())
        return c.answer();
    const std::string_view w = entry_of(kModuleKeywords, *mmodul, "MODULE");
    standin::put(sout, len_sout, w);
    *ln = static_cast<int>(w.size() < static_cast<std::size_t>(len_sout) ? w.size() : 0);
    return 0;
}

int GetAttr(int* isym, char* sout, int len_sout) {
    Call c(__func__);
    c.i32(isym).str(sout, len_sout).len(len_sout);
    if (c.scripted())
        return c.answer();
    // A symbol outside the table writes the empty string; no length is reported.
    standin::put(sout, len_sout, entry_of(demo::kAttrs, *isym));
    return 0;
}

int GetAttrLongName(int* isym, int* ln, char* sout, int len_sout) {
    Call c(__func__);
    c.i32(isym).i32(ln).str(sout, len_sout).len(len_sout);
    if (c.scripted())
        return c.answer();
    const std::string_view w = entry_of(demo::kAttrNames, *isym);
    standin::put(sout, len_sout, w);
    *ln = static_cast<int>(w.size());
    return 0;
}

namespace {
// Shared by both index entry points. The attribute index is the function's return value, not an
// out-argument, so a script answers through the result.
int attribute_index(const char* entry, char* attr, int len) {
    Call c(entry);
    c.str(attr, len).len(len);
    if (c.scripted())
        return c.answer();
    // Without a script, the first `len` bytes are turned into text and looked up in the
    // demonstration attributes.
    return demo::attr_of(demo::text(attr, len));
}
} // namespace

int GetIndexAttr(char* attr, int len) {
    return attribute_index(__func__, attr, len);
}
int cGetIndexAttr(char* attr, int len) {
    return attribute_index(__func__, attr, len);
}
