// Entry points of the engine library, as this binding calls them.
//
// Every argument passes by address; the lengths of character arguments follow all other
// arguments by value, in the order of those arguments. Who removes the arguments from the
// stack matters only on 32-bit x86: ENGINE_CALLEE marks an entry point that removes its own
// arguments (stdcall), ENGINE_CALLER one whose caller removes them (cdecl). On x86-64 both
// expand to the platform's only convention.
//
// Two generations exist: the older interface (levels 2016 to 2016b) and the current one.
// Most names are the same in both; a few keep their name but change their arguments. Those
// are declared only for the generation the including translation unit is built for
// (PYKEL_ENGINE_GENERATION 1 or 2); a translation unit that defines no generation (the
// stand-in engine) sees neither form and declares its own.
//
// A result described as 16-bit is declared as a 32-bit integer: only its low 16 bits are
// meaningful and the caller sign-extends them (see low16 below).
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(_M_IX86)
#if defined(_MSC_VER)
// MSVC spells the two conventions as keywords placed before the function name, which is where the
// ENGINE_ macros put them.
#define PYKEL_STDCALL __stdcall
#define PYKEL_CDECL __cdecl
#else
// GCC and Clang take them as attributes. In that position, between the return type and the name,
// they apply to the function declared.
#define PYKEL_STDCALL __attribute__((stdcall))
#define PYKEL_CDECL __attribute__((cdecl))
#endif
#else
#define PYKEL_STDCALL
#define PYKEL_CDECL
#endif

#if defined(_WIN32)
#define PYKEL_ENGINE_VISIBLE
#else
// Outside Windows the declarations carry default visibility, so a build that hides symbols by
// default does not hide these; Windows gets no marker here.
#define PYKEL_ENGINE_VISIBLE __attribute__((visibility("default")))
#endif

// Expands to an extern "C" declaration, so the name is not mangled. For example,
// ENGINE_CALLEE(int, SolveH, ()) declares extern "C" int SolveH(), stdcall on 32-bit x86.
#define ENGINE_CALLEE(ret, name, params)                                                           \
    extern "C" PYKEL_ENGINE_VISIBLE ret PYKEL_STDCALL name params
// Same shape with the caller-cleans convention; on x86-64 the two macros produce identical
// declarations.
#define ENGINE_CALLER(ret, name, params) extern "C" PYKEL_ENGINE_VISIBLE ret PYKEL_CDECL name params

namespace pykel {
// Sign-extends the meaningful low 16 bits of a 16-bit engine result.
constexpr std::int32_t low16(std::int32_t r) {
    // Masks to the low half, reads it as unsigned 16-bit, then as signed. r = 0x0001FFFF gives
    // 0xFFFF and so -1, r = 0x00008000 gives -32768, r = 5 gives 5; the upper half is discarded.
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(r) & 0xFFFFu));
}
} // namespace pykel

// ---- opening, commands and keywords -------------------------------------------------------
ENGINE_CALLEE(int, VBOpenVandrel, ());
// The folder string is followed by its length by value, the pattern each character argument below
// keeps.
ENGINE_CALLEE(int, VBOpenVandrelFld, (char* folder, int len_folder));
ENGINE_CALLEE(int, VersionVandrel, ());
ENGINE_CALLEE(int, VBCloseVandrel, ());
// Even a single integer flag passes by address.
ENGINE_CALLEE(int, SetBatchMode, (int* batch));
// exists is one signed char passed by address, between the folder and the folder's length.
ENGINE_CALLER(int, cChangeWorkFolder, (char* folder, signed char* exists, int len_folder));
ENGINE_CALLEE(int, CmdAddForExec, (char* scmd, int len_scmd));
// scmd is the fourth argument, yet its length comes last, after extmode.
ENGINE_CALLEE(int, CmdGen,
              (int* mprinc, int* mmodul, int* word, char* scmd, int* extmode, int len_scmd));
// sout is the only character argument, so len_sout is the only trailing length.
ENGINE_CALLER(int, cVdrKeyword, (int* dict, int* ln, char* sout, int len_sout));
ENGINE_CALLER(int, cVdrModuleKW, (int* mprinc, int* mmodul, int* ln, char* sout, int len_sout));
ENGINE_CALLEE(int, GetAttr, (int* isym, char* sout, int len_sout));
ENGINE_CALLEE(int, GetAttrLongName, (int* isym, int* ln, char* sout, int len_sout));
// Read it through low16, so that 0xFFFF in the low half counts as -1 and not as 65535.
ENGINE_CALLEE(int, GetIndexAttr, (char* attr, int len_attr)); // 16-bit result
ENGINE_CALLEE(int, CmdCommit, (int* flg));
ENGINE_CALLEE(int, CmdExec, (char* scmd, int len_scmd));
// Two character arguments: their lengths follow in the same order, filename's before args'.
ENGINE_CALLEE(int, ReadExecCmdFile, (char* filename, char* args, int len_filename, int len_args));
// older interface
ENGINE_CALLER(int, cCloseVandrel, ());
// Each older-interface entry point in this group is caller-cleans, unlike most of the current ones
// above, which are callee-cleans.
ENGINE_CALLER(int, cSetBatchMode, (int* batch));
ENGINE_CALLER(int, cCmdAddForExec, (char* scmd, int len_scmd));
ENGINE_CALLER(int, cCmdGen,
              (int* mprinc, int* mmodul, int* word, char* scmd, int* extmode, int len_scmd));
ENGINE_CALLER(int, cCmdCommit, (int* flg));
ENGINE_CALLER(int, cCmdExec, (char* scmd, int len_scmd));
ENGINE_CALLER(int, cExecCmdFileArgs, (char* filename, char* args, int len_filename, int len_args));
// This form has no args string, so only one length trails.
ENGINE_CALLER(int, cExecCmdFile, (char* filename, int len_filename));

// ---- elements --------------------------------------------------------------------------------
ENGINE_CALLEE(int, GetNbObjects, (int* typelt));
// The index comes back through num rather than as the result; cGetIndexElemByID in the older group
// returns it instead.
ENGINE_CALLEE(int, GetElementIndex, (int* typelt, char* sid, int* num, int len_sid));
// These four return the value itself as a float result and take no output pointer.
ENGINE_CALLEE(float, NodeValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLEE(float, LinkValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLEE(float, MeanValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLEE(float, TankValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
// The attribute index passes by address as a signed 16-bit value, the type the element adapters
// hold it in.
ENGINE_CALLEE(int, GetNodeAttr, (int* num, std::int16_t* attr, float* val));
ENGINE_CALLEE(int, GetLinkAttr, (int* num, std::int16_t* attr, float* val));
// Unlike the node and link getters, this one returns a float.
ENGINE_CALLEE(float, GetTankAttr, (int* num, std::int16_t* attr, float* val));
ENGINE_CALLEE(int, NodePosbyID,
              (char* sid, double* x, double* y, float* z, float* dz, int len_sid));
// len_sid here is the width of the buffer the engine fills, not the length of an input.
ENGINE_CALLEE(int, GetIdElem, (int* typelt, int* num, char* sid, int len_sid));
// Three character arguments give three trailing lengths, in the order sid, sattr, str.
ENGINE_CALLEE(int, StrAttrbyID,
              (int* typelt, char* sid, char* sattr, char* str, int len_sid, int len_sattr,
               int len_str));
ENGINE_CALLEE(int, StrAttrbyNum,
              (int* typelt, int* num, char* sattr, char* str, int len_sattr, int len_str));
// sids is the buffer filled with the result; len_sids is its width.
ENGINE_CALLEE(int, GetSymmetricNodeID, (char* sid, char* sids, int len_sid, int len_sids));
// flag is a pointer, so it sits among the other arguments, before len_sid, the only trailing
// length.
ENGINE_CALLEE(int, GetDistLink,
              (char* sid, double* xp, double* yp, double* d, double* s1, double* s2, int* flag,
               int len_sid));
// No length follows sid, although it is a character argument.
ENGINE_CALLER(int, cShearStr, (char* sid, float* v, float* s, float* ds));
// older interface
ENGINE_CALLER(int, cGetNbObjects, (int* typelt));
// Older counterparts of the by-identifier value getters, with the same arguments and
// caller-cleans.
ENGINE_CALLER(float, cNodeValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLER(float, cBranchValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLER(float, cMeanValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLER(float, cRsvValbyID, (char* sid, char* sattr, int len_sid, int len_sattr));
// Older form of GetIndexAttr; its result also needs low16.
ENGINE_CALLER(int, cGetIndexAttr, (char* attr, int len_attr)); // 16-bit result
ENGINE_CALLER(int, cNodePosbyID,
              (char* sid, double* x, double* y, float* z, float* dz, int len_sid));
ENGINE_CALLER(int, cGetIdElem, (int* typelt, int* num, char* sid, int len_sid));
ENGINE_CALLER(int, cStrAttrbyID,
              (int* typelt, char* sid, char* sattr, char* str, int len_sid, int len_sattr,
               int len_str));

// ---- selections, link geometry, link end nodes -----------------------------------------------
ENGINE_CALLEE(int, SelectLen, (char* sname, int* nbelt, int* typelt, int len_sname));
ENGINE_CALLEE(int, Selection, (int* nbelt, int* selbuf));
// Caller-cleans although it is not in an older group.
ENGINE_CALLER(int, GetNbCoudes, (int* index)); // 16-bit result
// LinkXYZV and LinkXYZDV share one parameter list: xb and yb point to double, zb and vb to float,
// nbval passes by address, and the two lengths come last.
ENGINE_CALLEE(int, LinkXYZV,
              (char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
               int len_sid, int len_attr));
ENGINE_CALLEE(int, LinkXYZDV,
              (char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
               int len_sid, int len_attr));
ENGINE_CALLEE(int, LinkBBox,
              (char* sid, double* xmin, double* xmax, double* ymin, double* ymax, int len_sid));
// Three int pointers and no character argument, so nothing trails.
ENGINE_CALLER(int, cGetLinkNodes, (int* iarc, int* ni, int* nf));
// older interface
ENGINE_CALLER(int, cSelectLen, (char* sname, int* nbelt, int* typelt, int len_sname));
ENGINE_CALLER(int, cSelection, (int* nbelt, int* selbuf));
// Returns the index directly, whereas GetElementIndex writes it through num.
ENGINE_CALLER(int, cGetIndexElemByID, (int* typelt, char* sid, int len_sid));
// Older names for LinkXYZV and LinkXYZDV, with identical parameters.
ENGINE_CALLER(int, cBranchXYZV,
              (char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
               int len_sid, int len_attr));
ENGINE_CALLER(int, cBranchXYZDV,
              (char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
               int len_sid, int len_attr));
// Older counterpart of cGetLinkNodes, with the same three pointers.
ENGINE_CALLER(int, cGetBranchNodes, (int* iarc, int* ni, int* nf));

// ---- simulation and time series ------------------------------------------------------------
ENGINE_CALLEE(int, SolveH, ());
ENGINE_CALLEE(int, GetNbValProfilResultat, ());
// GetDateMinMax and GetWQTSInfo are caller-cleans, although they belong to the current interface.
ENGINE_CALLER(int, GetDateMinMax, (float* tmin, float* tmax));
ENGINE_CALLER(int, GetWQTSInfo, (int* typelt, float* tmax));
// vec_tim and vec_val point to float and interval is one float by address; nbval comes before
// them, and the lengths of sid and sattr come last.
ENGINE_CALLEE(int, TSValbyId,
              (int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
               float* interval, int len_sid, int len_sattr));
ENGINE_CALLEE(int, NbMesbyId, (int* typelt, char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLEE(int, TSMesbyId,
              (int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
               float* interval, int len_sid, int len_sattr));
// Two character arguments, scode and szone, so two lengths trail in that order.
ENGINE_CALLEE(int, NBTSDemandCZ,
              (char* scode, char* szone, int* nbval, int len_scode, int len_szone));
// mode is an int pointer placed after the two float pointers and before len_scode.
ENGINE_CALLEE(int, TSDemand,
              (char* scode, int* nbval, float* vec_tim, float* vec_val, int* mode, int len_scode));
ENGINE_CALLEE(int, TSDemandCZ,
              (char* scode, char* szone, int* nbval, float* vec_tim, float* vec_val, int* mode,
               int len_scode, int len_szone));
// older interface
ENGINE_CALLER(int, cSolveH, ());
// Same parameter lists as TSValbyId and TSMesbyId, but caller-cleans.
ENGINE_CALLER(int, cTSValbyId,
              (int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
               float* interval, int len_sid, int len_sattr));
ENGINE_CALLER(int, cNbMesbyId, (int* typelt, char* sid, char* sattr, int len_sid, int len_sattr));
ENGINE_CALLER(int, cTSMesbyId,
              (int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
               float* interval, int len_sid, int len_sattr));

// ---- result statistics -----------------------------------------------------------------------
ENGINE_CALLER(int, cGetAll, (int* typelt, char* attr, int* nbval, float* vect, int len_attr));
// The statistics group has no older variants; each entry in it is caller-cleans.
ENGINE_CALLER(int, cGetAllMinMax,
              (int* typelt, char* attr, int* nbval, float* tmin, float* vmin, float* tmax,
               float* vmax, float* vmoy, int len_attr));
// bufres points to int and tabres to float, and both come before the single trailing length of
// sattr.
ENGINE_CALLER(int, cQuantiles,
              (int* typres, char* sattr, int* nqtl, float* qtl, int* lres, int* bufres,
               float* tabres, int len_sattr));
// The selection variant takes sel in place of typres and has no bufres; its lengths follow in the
// order sel then sattr.
ENGINE_CALLER(int, cSQuantiles,
              (char* sel, char* sattr, int* nqtl, float* qtl, int* lres, float* tabres, int len_sel,
               int len_sattr));
// sop is a second character argument, so len_sop trails after len_sattr; seuil is one float by
// address.
ENGINE_CALLER(int, cDuree_Cumulee,
              (int* typres, char* sattr, char* sop, float* seuil, int* lres, int* bufres,
               float* tabres, int len_sattr, int len_sop));
ENGINE_CALLER(int, cSDuree_Cumulee,
              (char* sel, char* sattr, char* sop, float* seuil, int* lres, float* tabres,
               int len_sel, int len_sattr, int len_sop));

// ---- calibration, system variables, units ----------------------------------------------------
ENGINE_CALLER(int, cSetIndCal, (float* seuilb, float* seuiln, float* seuilr));
// len_val passes by address, so it is an ordinary argument and not one of the trailing lengths;
// only len_varname and len_sval trail, by value.
ENGINE_CALLEE(int, sGetSysVar,
              (char* varname, char* sval, int* len_val, int len_varname, int len_sval));
// Likewise len_name is a pointer among the arguments; the two trailing lengths belong to attr and
// att_name.
ENGINE_CALLEE(int, GetUnitName,
              (char* attr, char* att_name, int* len_name, int len_attr, int len_att_name));
// Returns a float; attr's length trails.
ENGINE_CALLEE(float, GetUnitCoef, (char* attr, int len_attr));
// No character argument, so there are no trailing lengths; all six arguments pass by address.
ENGINE_CALLEE(int, Rendalo_Summary,
              (int* iter, int* iter100, float* fobjmin, float* fobj100, float* fobj0,
               float* flambda));
ENGINE_CALLEE(int, Rendalo_Var_Type_Count, (char* stype, int len_stype));
// vtype is the only character argument; its length comes after delta.
ENGINE_CALLEE(int, Rendalo_Variable,
              (char* vtype, int* vpos, int* num, float* vval, float* delta, int len_vtype));
// older interface
ENGINE_CALLER(int, cGetIndCal, (int* typelt, char* sid, float* val, int* ival, int len_sid));
// Same parameters as sGetSysVar, caller-cleans.
ENGINE_CALLER(int, cGetSysVar,
              (char* varname, char* sval, int* len_val, int len_varname, int len_sval));
ENGINE_CALLER(int, cGetUnitName,
              (char* attr, char* att_name, int* len_name, int len_attr, int len_att_name));

// ---- demand codes, reference date, saving ----------------------------------------------------
ENGINE_CALLEE(int, CSNodebyID, (char* sid, char* scode, float* csm, int len_sid, int len_scode));
// The current form adds szcod before len_sid; the older cGetNbCsmPair lacks it.
ENGINE_CALLEE(int, GetNbCsmPair, (char* sid, int* nb, int* szcod, int len_sid));
// length passes by address ahead of len_scode, the only trailing length.
ENGINE_CALLEE(int, GetNextCsmPair, (char* scode, float* csm, int* length, int len_scode));
// sversion is a second string, so len_sversion follows len_sfile.
ENGINE_CALLEE(int, fSaveFile, (char* sfile, char* sversion, int len_sfile, int len_sversion));
ENGINE_CALLEE(int, GetUsedCodes, (int* used_only, int* nbc));
// lncode is a pointer among the arguments; len_code alone trails.
ENGINE_CALLEE(int, GetNextCodeCSMNodeCount,
              (char* code, float* demand, int* nodecount, int* lncode, int len_code));
// older interface
ENGINE_CALLER(int, cCSNodebyID, (char* sid, char* scode, float* csm, int len_sid, int len_scode));
ENGINE_CALLER(int, cGetNbCsmPair, (char* sid, int* nb, int len_sid));
ENGINE_CALLER(int, cGetNextCsmPair, (char* scode, float* csm, int* length, int len_scode));
ENGINE_CALLER(int, cSaveFile, (char* sfile, char* sversion, int len_sfile, int len_sversion));

// ---- model edits -----------------------------------------------------------------------------
ENGINE_CALLER(int, cSetDensity, (int* nbval, float* tval, float* dval));
// shl points to float between the two strings, and istat is a pointer before the trailing lengths
// of shlid and comment.
ENGINE_CALLER(int, cSHLTableEntry,
              (char* shlid, float* shl, char* comment, int* istat, int len_shlid, int len_comment));
// shl is an int by address here, while cSHLTableEntry takes a float pointer.
ENGINE_CALLER(int, cAddSHL, (char* sid, char* shlid, int* shl, int len_sid, int len_shlid));
ENGINE_CALLER(int, cModSHL, (char* sid, char* shlid, int* shl, int len_sid, int len_shlid));
ENGINE_CALLER(int, cClearSHL, (char* sid, char* shlid, int len_sid, int len_shlid));
// index passes as an int address and attr as a signed 16-bit address, the same pair the attribute
// getters take.
ENGINE_CALLEE(int, SetBranchAttr, (int* index, std::int16_t* attr, float* val));
ENGINE_CALLEE(int, SetNodeAttr, (int* index, std::int16_t* attr, float* val));

// ---- tables and unstable elements ------------------------------------------------------------
ENGINE_CALLEE(int, GetNbTimeSteps, ());
// ityp and nbc pass by address before the trailing length of table.
ENGINE_CALLEE(int, GetNbTableEntry, (char* table, int* ityp, int* nbc, int len_table));
ENGINE_CALLEE(int, GetNextTableEntry, (char* item, int* ncount, int* lnitem, int len_item));
ENGINE_CALLEE(int, GetNbTableValues, (char* table, int* nbc, int* nbval, int len_table));
// len_values is the first argument and passes by address, so it is not a trailing length; len_item
// is the only trailing one.
ENGINE_CALLEE(int, GetNextTableValues,
              (int* len_values, char* item, int* ncount, int* lnitem, float* values, int len_item));
ENGINE_CALLEE(int, GetNbSimErrDevice, (int* nbelt));
// typelt and lnitem pass by address, and len_item trails.
ENGINE_CALLEE(int, GetNextSimErrDevice, (char* item, int* typelt, int* lnitem, int len_item));

// ---- water quality and element vectors -------------------------------------------------------
ENGINE_CALLEE(int, GetNBMaxWQcomp, ());
ENGINE_CALLEE(int, GetWQDataInit, (char* snode, int* nvec, int len_snode));
// Three character arguments, snode, scode and attr, give three trailing lengths in that order;
// lnod and lcod are ordinary pointers.
ENGINE_CALLEE(int, GetWQData,
              (int* nvecx, int* nvec, float* tvec, float* cvec, char* snode, char* scode,
               char* attr, int* lnod, int* lcod, int len_snode, int len_scode, int len_attr));
ENGINE_CALLEE(int, LinkVectLenByID,
              (char* sid, char* sattr, int* nbval, int len_sid, int len_sattr));
// No character argument; vx and vy point to float.
ENGINE_CALLEE(int, LinkVectByID, (int* vec_size, int* nbval, float* vx, float* vy));
ENGINE_CALLEE(int, TankVectLenByID,
              (char* sid, char* sattr, int* nbval, int len_sid, int len_sattr));
// Same parameter list as LinkVectByID.
ENGINE_CALLEE(int, TankVectByID, (int* vec_size, int* nbval, float* vx, float* vy));

// ---- controls ----------------------------------------------------------------------------------
ENGINE_CALLEE(int, GetControl_Init, (char* categorie, int* nb_ctrl, int len_categorie));
// Which side removes GetControl's arguments is not known; its caller restores its own stack.
ENGINE_CALLER(int, GetControl,
              (int* idx, char* smaster, int* mastype, char* sslave, int* lnm, int* lns,
               int* inistat, float* delai, int* prio, int* nbstat, int len_smaster,
               int len_sslave));
// len_stat leads by address; tranche's length alone trails.
ENGINE_CALLEE(int, GetControl_Data,
              (int* len_stat, char* tranche, int* lnt, int* bactive, int* nbstat, float* vstart,
               float* vstop, int len_tranche));
ENGINE_CALLEE(int, GetControlEntity_Init, (int* nb));
// ename's length trails after nbapps, nbpoms and nbcomb, which pass by address.
ENGINE_CALLEE(int, GetControlEntity,
              (int* idx, char* ename, int* lnm, int* nbapps, int* nbpoms, int* nbcomb,
               int len_ename));
ENGINE_CALLEE(int, GetControlEntity_Desc, (int* numcomb, char* dname, int* lnd, int len_dname));
// No character arguments: five pointers, with len_apps, len_combs and len_vals passing by address.
ENGINE_CALLEE(int, GetControlEntity_Data,
              (int* len_apps, int* len_combs, int* len_vals, int* kid_apps, float* combis));

// ---- result blocks and pressure-dependent demand ---------------------------------------------
ENGINE_CALLEE(int, Get_HResults_AtPos, (int* kbin, int* bincidents, int* ierr));
ENGINE_CALLEE(int, Get_HResults_AtPos_Extra, (int* user_time_step, float* time_stamp));
// slaw is the only character argument among eight pointers, so len_slaw trails alone.
ENGINE_CALLEE(int, Get_CSM_Pres,
              (int* etat, int* law, char* slaw, float* exponent, float* p0, float* p1, int* fabove,
               int* fdepth, int len_slaw));
ENGINE_CALLEE(int, Get_Code_CSMP_Status, (char* code, int* status, int len_code));

// ---- entry points whose arguments differ between generations or levels ----------------------
#if defined(PYKEL_ENGINE_GENERATION) && PYKEL_ENGINE_GENERATION == 1
ENGINE_CALLEE(int, NBTSDemand, (char* scode, int len_scode)); // returns the count
// In generation 1 the count is the result and there is no nbval; generation 2 passes nbval by
// address instead.
ENGINE_CALLEE(int, NBTSDevice,
              (char* sid, char* sattr, int len_sid, int len_sattr)); // returns the count
// In this form vec_val points to int and there is no interval argument.
ENGINE_CALLEE(int, TSDevice,
              (char* sid, char* sattr4, int* nbval, float* vec_tim, int* vec_val, int* mode,
               int len_sid, int len_sattr4));
// The width of sdate trails by value, as for any character argument.
ENGINE_CALLER(int, cGetDateref, (char* sdate, int len_sdate)); // returns the length written
#elif defined(PYKEL_ENGINE_GENERATION) && PYKEL_ENGINE_GENERATION == 2
ENGINE_CALLEE(int, NBTSDemand, (char* scode, int* nbval, int len_scode));
ENGINE_CALLEE(int, NBTSDevice, (char* sid, char* sattr, int* nbval, int len_sid, int len_sattr));
// Here vec_val points to float, and interval, a float by address, comes before vec_tim.
ENGINE_CALLEE(int, TSDevice,
              (char* sid, char* sattr4, int* nbval, float* interval, float* vec_tim, float* vec_val,
               int* mode, int len_sid, int len_sattr4));
// The width is passed first, by const address, and no length trails sdate.
ENGINE_CALLER(int, cGetDateref, (const int* width, char* sdate)); // returns the length written
#endif
// GetIndCal takes the rank argument from level 2022 on.
#if defined(PYKEL_GETINDCAL_WITH_RANK) && PYKEL_GETINDCAL_WITH_RANK == 1
ENGINE_CALLEE(int, GetIndCal,
              (int* typelt, char* sid, int* rank_bn, float* val, int* ival, int len_sid));
#elif defined(PYKEL_GETINDCAL_WITH_RANK) && PYKEL_GETINDCAL_WITH_RANK == 0
// Form for levels before 2022: the same arguments without rank_bn.
ENGINE_CALLEE(int, GetIndCal, (int* typelt, char* sid, float* val, int* ival, int len_sid));
#endif
