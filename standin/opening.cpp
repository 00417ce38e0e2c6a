// Stand-in entry points: opening, commands and keywords.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

using standin::Call;

namespace {
int g_batch = 0;
standin::OnReset reset([] { g_batch = 0; });

const char* keyword_text(int code) {
    static const char* const words[] = {"NODE", "PIPE", "TANK", "PUMP", "VALVE"};
    return code >= 0 && code < 5 ? words[code] : "";
}
} // namespace

int VBOpenVandrel() {
    Call c("VBOpenVandrel");
    return c.ret_int(standin::demo::kVersion);
}

int VBOpenVandrelFld(char* folder, int len_folder) {
    Call c("VBOpenVandrelFld");
    c.str(folder, len_folder).len(len_folder);
    return c.ret_int(standin::demo::kVersion);
}

int VersionVandrel() {
    Call c("VersionVandrel");
    return c.ret_int(standin::demo::kVersion);
}

int VBCloseVandrel() {
    Call c("VBCloseVandrel");
    return c.ret_int(0);
}

int cCloseVandrel() {
    Call c("cCloseVandrel");
    return c.ret_int(0);
}

namespace {
int batch(const char* entry, int* flag) {
    Call c(entry);
    c.i32(flag);
    if (c.scripted())
        return c.ret_int(0);
    g_batch = *flag;
    return 0;
}
} // namespace

int SetBatchMode(int* flag) {
    return batch("SetBatchMode", flag);
}
int cSetBatchMode(int* flag) {
    return batch("cSetBatchMode", flag);
}

int cChangeWorkFolder(char* folder, signed char* exists, int len_folder) {
    Call c("cChangeWorkFolder");
    c.str(folder, len_folder).i8(exists).len(len_folder);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    *exists = 1;
    return 0;
}

namespace {
int text_command(const char* entry, char* scmd, int len) {
    Call c(entry);
    c.str(scmd, len).len(len);
    return c.ret_int(0);
}
int generated(const char* entry, int* mprinc, int* mmodul, int* word, char* scmd, int* extmode,
              int len) {
    Call c(entry);
    c.i32(mprinc).i32(mmodul).i32(word).str(scmd, len).i32(extmode).len(len);
    return c.ret_int(0);
}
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
    return text_command("CmdAddForExec", scmd, len);
}
int cCmdAddForExec(char* scmd, int len) {
    return text_command("cCmdAddForExec", scmd, len);
}
int CmdExec(char* scmd, int len) {
    return text_command("CmdExec", scmd, len);
}
int cCmdExec(char* scmd, int len) {
    return text_command("cCmdExec", scmd, len);
}
int CmdGen(int* a, int* b, int* w, char* s, int* e, int len) {
    return generated("CmdGen", a, b, w, s, e, len);
}
int cCmdGen(int* a, int* b, int* w, char* s, int* e, int len) {
    return generated("cCmdGen", a, b, w, s, e, len);
}
int CmdCommit(int* flg) {
    return commit("CmdCommit", flg);
}
int cCmdCommit(int* flg) {
    return commit("cCmdCommit", flg);
}
int ReadExecCmdFile(char* f, char* a, int lf, int la) {
    return file_command("ReadExecCmdFile", f, a, lf, la);
}
int cExecCmdFileArgs(char* f, char* a, int lf, int la) {
    return file_command("cExecCmdFileArgs", f, a, lf, la);
}
int cExecCmdFile(char* filename, int len) {
    return text_command("cExecCmdFile", filename, len);
}

int cVdrKeyword(int* dict, int* ln, char* sout, int len_sout) {
    Call c("cVdrKeyword");
    c.i32(dict).i32(ln).str(sout, len_sout).len(len_sout);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    std::string w = keyword_text(*dict);
    standin::put(sout, len_sout, w);
    *ln = static_cast<int>(w.size());
    return 0;
}

int cVdrModuleKW(int* mprinc, int* mmodul, int* ln, char* sout, int len_sout) {
    Call c("cVdrModuleKW");
    c.i32(mprinc).i32(mmodul).i32(ln).str(sout, len_sout).len(len_sout);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    std::string w = std::string("MODULE") + keyword_text(*mmodul);
    standin::put(sout, len_sout, w);
    *ln = static_cast<int>(w.size() < static_cast<std::size_t>(len_sout) ? w.size() : 0);
    return 0;
}

int GetAttr(int* isym, char* sout, int len_sout) {
    Call c("GetAttr");
    c.i32(isym).str(sout, len_sout).len(len_sout);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    static const char* const attrs[] = {"Q", "V", "P", "HH", "Z"};
    standin::put(sout, len_sout, *isym >= 0 && *isym < 5 ? attrs[*isym] : "");
    return 0;
}

int GetAttrLongName(int* isym, int* ln, char* sout, int len_sout) {
    Call c("GetAttrLongName");
    c.i32(isym).i32(ln).str(sout, len_sout).len(len_sout);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    static const char* const names[] = {"FLOW", "VELOCITY", "PRESSURE", "HEAD", "ELEVATION"};
    std::string w = *isym >= 0 && *isym < 5 ? names[*isym] : "";
    standin::put(sout, len_sout, w);
    *ln = static_cast<int>(w.size());
    return 0;
}

namespace {
int attribute_index(const char* entry, char* attr, int len) {
    Call c(entry);
    c.str(attr, len).len(len);
    if (c.scripted())
        return c.ret_int(0);
    static const char* const attrs[] = {"Q", "V", "P", "HH", "Z"};
    std::string a = standin::demo::text(attr, len);
    for (int i = 0; i < 5; ++i)
        if (a == attrs[i])
            return i + 1;
    return 0;
}
} // namespace

int GetIndexAttr(char* attr, int len) {
    return attribute_index("GetIndexAttr", attr, len);
}
int cGetIndexAttr(char* attr, int len) {
    return attribute_index("cGetIndexAttr", attr, len);
}
