// The order of the routine table. A level's table holds the routines it offers, in this order;
// setbatchmode and solveh stand where batchmode and simulh stand at the later levels.
#pragma once

namespace pykel {

inline constexpr const char* kTableOrder[] = {
    // opening, commands and keywords
    "inivdr", "inivdrfld", "dll_version", "closevdr", "setbatchmode", "batchmode", "cwfold",
    "addcmd", "gencmd", "keyword", "modulekeyword", "attrkeyword", "attrname", "attrindex",
    "commit", "cmd", "cmdfile",
    // element counts, identifiers and attributes
    "nbobjects", "geteltindex", "nodeattr", "nnodeattr", "nodexyz", "branchattr", "nlinkattr",
    "nodemeanattr", "rsvattr", "ntankattr", "getid", "strattr", "nstrattr",
    // selections and link geometry
    "getselectlen", "getselect", "branchxylen", "branchxyzv", "bbox", "branchxyzdv",
    // simulation and time series
    "solveh", "simulh", "tslen", "tsinterv", "wqtsinfo", "ts", "mslen", "ms", "demand_tslen",
    "demandcz_tslen", "demand_ts", "demandcz_ts", "device_tslen", "device_ts",
    // element queries and link end nodes
    "symmetric_node", "distlink", "shearstr", "extrnodes",
    // result statistics
    "getall", "getallminmax", "stat_quantiles", "stat_squantiles", "stat_duration",
    "stat_sduration",
    // calibration, system variables and units
    "defcalind", "getcalind", "getvar", "getunit", "getunitval",
    // demand codes, reference date and saving
    "getdemandnodebycode", "getcodedemandinit", "nextcodedemand", "refdate", "savefile",
    // model edits
    "setdensity", "addshlentry", "addsingleshl", "updatesingleshl", "removeshl",
    "setbranchattrbyid", "setnodeattrbyid",
    // demand code walk
    "getcodescount", "nextcodecsmnodecount",
    // tables and unstable elements
    "hstepcount", "tablecount", "nexttableentry", "tablevalcount", "nexttablevalentry",
    "unstablecount", "nextunstableentry",
    // calibration-module results
    "rdl_summary", "rdl_var_type_count", "rdl_variable",
    // water quality and element vectors
    "wqcompmaxcount", "wqdatainit", "wqdata", "linkattr_arrcount", "linkattr_arr",
    "tankattr_arrcount", "tankattr_arr",
    // controls
    "control_init", "control_idx", "control_data", "control_entity_init", "control_entity_idx",
    "control_entity_desc", "control_entity_data",
    // result blocks and pressure-dependent demand
    "hresults_block", "hresults_block_xtra", "demand_pressure", "code_pressure",
};

} // namespace pykel
