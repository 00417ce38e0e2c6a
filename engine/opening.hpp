// Engine opening, commands and keywords.
#pragma once

#include "lookups.hpp"
#include "routine.hpp"

namespace pykel::routines {

namespace opening_detail {
// The lowest engine version the open routines accept at this level.
constexpr int min_inivdr = kLevel == Level::L2016    ? 20160409
                           : kLevel == Level::L2016a ? 20160706
                                                     : 20161124;
// The folder variant's minimum is 20160409 at L2016 and 20160706 at every later level, while
// min_inivdr rises once more, to 20161124, from L2016b on.
constexpr int min_inivdrfld = kLevel == Level::L2016 ? 20160409 : 20160706;

// An answer below the minimum comes back as the negative of its absolute value; a negative
// answer is already that (also -2147483648, which has no positive counterpart).
constexpr int open_status(int v, int minimum) {
    // With minimum 20160706, an answer of 20170101 is kept, 20160409 becomes -20160409 and -3
    // stays -3; an answer of 0 also comes back as 0, because its negation is itself.
    return v >= minimum ? v : (v < 0 ? v : -v);
}
} // namespace opening_detail

// Offered from L2016 through L2025, like every routine whose Levels names no last level.
struct inivdr : Levels<Level::L2016> {
    static constexpr Decl decl{"inivdr", {out_int("istat")}};
    static void adapter(int* istat) {
        int v = VBOpenVandrel();
        // The engine's raw answer goes into vers_keldll before the check, so it is kept even when
        // istat reports it as too old or failed.
        vers_keldll = v;
        *istat = opening_detail::open_status(v, opening_detail::min_inivdr);
    }
};

// Same as inivdr but with a folder, which the caller may omit, and the lower minimum from L2016a
// on.
struct inivdrfld : Levels<Level::L2016> {
    static constexpr Decl decl{"inivdrfld", {optional(in_str("folder")), out_int("istat")}};
    static void adapter(char* folder, int* istat, int len_folder) {
        int v = VBOpenVandrelFld(folder, len_folder);
        vers_keldll = v;
        *istat = opening_detail::open_status(v, opening_detail::min_inivdrfld);
    }
};

// Offered only from L2022; the version is written as the engine gives it, with no minimum check
// and without touching vers_keldll.
struct dll_version : Levels<Level::L2022> {
    static constexpr Decl decl{"dll_version", {out_int("vers")}};
    static void adapter(int* vers) { *vers = VersionVandrel(); }
};

struct closevdr : Levels<Level::L2016> {
    static constexpr Decl decl{"closevdr", {}};
    static void adapter() {
        if constexpr (kOlderInterface)
            cCloseVandrel();
        else
            VBCloseVandrel();
    }
};

// Offered from L2016 through L2016b; from L2017 batchmode takes its place, so each level offers
// exactly one of the two.
struct setbatchmode : Levels<Level::L2016, Level::L2016b> {
    static constexpr Decl decl{"setbatchmode", {in_int("batch"), out_int("istat")}};
    static void adapter(int* batch, int* istat) { *istat = cSetBatchMode(batch); }
};

struct batchmode : Levels<Level::L2017> {
    static constexpr Decl decl{"batchmode", {in_int("batch"), out_int("istat")}};
    static void adapter(int* batch, int* istat) { *istat = SetBatchMode(batch); }
};

struct cwfold : Levels<Level::L2017b> {
    // The engine writes the existence flag as a signed byte, not an int.
    static constexpr Decl decl{"cwfold", {in_str("folder"), out_byte("exists")}};
    static void adapter(char* folder, signed char* exists, int len_folder) {
        cChangeWorkFolder(folder, exists, len_folder);
    }
};

struct addcmd : Levels<Level::L2016> {
    static constexpr Decl decl{"addcmd", {in_str("scmd")}};
    static void adapter(char* scmd, int len_scmd) {
        if constexpr (kOlderInterface)
            cCmdAddForExec(scmd, len_scmd);
        else
            CmdAddForExec(scmd, len_scmd);
    }
};

struct gencmd : Levels<Level::L2016> {
    static constexpr Decl decl{"gencmd",
                               {in_int("mprinc"), in_int("mmodul"), optional(in_int("word")),
                                optional(in_str("scmd")), optional(in_logical("extmode"))},
                               {"mprinc", "mmodul", "word", "extmode", "scmd"}};
    static void adapter(int* mprinc, int* mmodul, int* word, char* scmd, int* extmode,
                        int len_scmd) {
        // The engine gets local copies of mmodul, word and extmode, so anything it writes through
        // them stays here; mprinc goes by the caller's address.
        int m = *mmodul, w = *word, e = *extmode;
        if constexpr (kOlderInterface)
            cCmdGen(mprinc, &m, &w, scmd, &e, len_scmd);
        else
            CmdGen(mprinc, &m, &w, scmd, &e, len_scmd);
    }
};

struct keyword : Levels<Level::L2016b> {
    static constexpr Decl decl{"keyword", {in_int("dict"), out_int("ln"), out_str("sout", 24)}};
    static void adapter(int* dict, int* ln, char* sout, int len_sout) {
        // At L2016b the engine is always given 24 as the buffer length, matching the slot; later
        // levels pass the length that comes with sout.
        if constexpr (kLevel == Level::L2016b)
            cVdrKeyword(dict, ln, sout, 24);
        else
            cVdrKeyword(dict, ln, sout, len_sout);
    }
};

struct modulekeyword : Levels<Level::L2017> {
    static constexpr Decl decl{
        "modulekeyword", {in_int("mprinc"), in_int("mmodul"), out_int("ln"), out_str("sout", 24)}};
    static void adapter(int* mprinc, int* mmodul, int* ln, char* sout, int len_sout) {
        cVdrModuleKW(mprinc, mmodul, ln, sout, len_sout);
    }
};

struct attrkeyword : Levels<Level::L2017> {
    // The code's buffer length is always 2, matching the slot, whatever length comes with sout.
    static constexpr Decl decl{"attrkeyword", {in_int("isym"), out_str("sout", 2)}};
    static void adapter(int* isym, char* sout, int) { GetAttr(isym, sout, 2); }
};

struct attrname : Levels<Level::L2023> {
    static constexpr Decl decl{"attrname", {in_int("isym"), out_int("ln"), out_str("sout", 24)}};
    static void adapter(int* isym, int* ln, char* sout, int) {
        // The fixed 24 matches the slot's size; the length handed in is ignored.
        GetAttrLongName(isym, ln, sout, 24);
    }
};

struct attrindex : Levels<Level::L2023> {
    static constexpr Decl decl{"attrindex", {in_str("attr"), out_int("num")}};
    // The engine's value is sign-extended from its low 16 bits: a low half of 65535 comes back as
    // -1.
    static void adapter(char* attr, int* num, int len_attr) {
        *num = attribute_index(attr, len_attr);
    }
};

struct commit : Levels<Level::L2016> {
    static constexpr Decl decl{"commit", {optional(in_logical("flg")), out_int("istat")}};
    static void adapter(int* flg, int* istat) {
        // flg may be omitted; the engine reads a local copy, so the caller's value is never
        // changed through it.
        int f = *flg;
        if constexpr (kOlderInterface)
            *istat = cCmdCommit(&f);
        else
            *istat = CmdCommit(&f);
    }
};

struct cmd : Levels<Level::L2016> {
    static constexpr Decl decl{"cmd", {in_str("scmd"), out_int("istat")}};
    static void adapter(char* scmd, int* istat, int len_scmd) {
        if constexpr (kOlderInterface)
            *istat = cCmdExec(scmd, len_scmd);
        else
            *istat = CmdExec(scmd, len_scmd);
    }
};

struct cmdfile : Levels<Level::L2016> {
    static constexpr Decl decl{"cmdfile",
                               {in_str("filename"), optional(in_str("args")), out_int("istat")}};
    static void adapter(char* filename, char* args, int* istat, int len_filename, int len_args) {
        // At the older interface a null args picks the two-argument entry point; the newer one
        // passes args as given, null or not.
        if constexpr (kOlderInterface) {
            // The wrapper always hands over an argument text, empty when omitted; the
            // two-argument entry point serves callers that have none.
            if (args == nullptr)
                *istat = cExecCmdFile(filename, len_filename);
            else
                *istat = cExecCmdFileArgs(filename, args, len_filename, len_args);
        } else {
            *istat = ReadExecCmdFile(filename, args, len_filename, len_args);
        }
    }
};

using opening_group = RoutineList<inivdr, inivdrfld, dll_version, closevdr, setbatchmode, batchmode,
                                  cwfold, addcmd, gencmd, keyword, modulekeyword, attrkeyword,
                                  attrname, attrindex, commit, cmd, cmdfile>;

} // namespace pykel::routines
