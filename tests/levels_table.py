"""What each build level offers, written independently of the C++ tables: every routine's first
(and last) level, the reference table order, and the engine entry points each routine calls at
the older interface (levels 2016 to 2016b) and at the current one."""

from deliverables import LEVELS

ORDER = """
inivdr inivdrfld dll_version closevdr setbatchmode batchmode cwfold addcmd gencmd keyword
modulekeyword attrkeyword attrname attrindex commit cmd cmdfile
nbobjects geteltindex nodeattr nnodeattr nodexyz branchattr nlinkattr nodemeanattr rsvattr
ntankattr getid strattr nstrattr
getselectlen getselect branchxylen branchxyzv bbox branchxyzdv
solveh simulh tslen tsinterv wqtsinfo ts mslen ms demand_tslen demandcz_tslen demand_ts
demandcz_ts device_tslen device_ts
symmetric_node distlink shearstr extrnodes
getall getallminmax stat_quantiles stat_squantiles stat_duration stat_sduration
defcalind getcalind getvar getunit getunitval
getdemandnodebycode getcodedemandinit nextcodedemand refdate savefile
setdensity addshlentry addsingleshl updatesingleshl removeshl setbranchattrbyid setnodeattrbyid
getcodescount nextcodecsmnodecount
hstepcount tablecount nexttableentry tablevalcount nexttablevalentry unstablecount
nextunstableentry
rdl_summary rdl_var_type_count rdl_variable
wqcompmaxcount wqdatainit wqdata linkattr_arrcount linkattr_arr tankattr_arrcount tankattr_arr
control_init control_idx control_data control_entity_init control_entity_idx control_entity_desc
control_entity_data
hresults_block hresults_block_xtra demand_pressure code_pressure
""".split()

FIRST = {
    "2016a": "branchxyzdv symmetric_node distlink",
    "2016b": "keyword stat_quantiles stat_squantiles stat_duration stat_sduration",
    "2017": "batchmode modulekeyword attrkeyword simulh shearstr",
    "2017b": "cwfold getunitval",
    "2018": "bbox",
    "2018b": "wqcompmaxcount",
    "2020": "wqtsinfo setnodeattrbyid wqdatainit wqdata",
    "2021": "demandcz_tslen demandcz_ts",
    "2022": "dll_version tablevalcount nexttablevalentry rdl_var_type_count rdl_variable "
    "linkattr_arrcount linkattr_arr tankattr_arrcount tankattr_arr control_init control_idx "
    "control_data control_entity_init control_entity_idx control_entity_desc control_entity_data",
    "2023": "attrname attrindex",
    "2025": "hresults_block hresults_block_xtra demand_pressure code_pressure",
}
FIRST_LEVEL = {name: level for level, names in FIRST.items() for name in names.split()}
ONLY_OLD = {"setbatchmode", "solveh"}


def routines(level):
    """The routine names of a level, in table order."""
    i = LEVELS.index(level)
    out = []
    for name in ORDER:
        if name in ONLY_OLD:
            if i <= LEVELS.index("2016b"):
                out.append(name)
        elif i >= LEVELS.index(FIRST_LEVEL.get(name, "2016")):
            out.append(name)
    return out


# routine: (entry points at 2016..2016b, entry points from 2017 on); one string when they agree.
_E = {
    "inivdr": "VBOpenVandrel",
    "inivdrfld": "VBOpenVandrelFld",
    "dll_version": "VersionVandrel",
    "closevdr": ("cCloseVandrel", "VBCloseVandrel"),
    "setbatchmode": "cSetBatchMode",
    "batchmode": "SetBatchMode",
    "cwfold": "cChangeWorkFolder",
    "addcmd": ("cCmdAddForExec", "CmdAddForExec"),
    "gencmd": ("cCmdGen", "CmdGen"),
    "keyword": "cVdrKeyword",
    "modulekeyword": "cVdrModuleKW",
    "attrkeyword": "GetAttr",
    "attrname": "GetAttrLongName",
    "attrindex": "GetIndexAttr",
    "commit": ("cCmdCommit", "CmdCommit"),
    "cmd": ("cCmdExec", "CmdExec"),
    "cmdfile": ("cExecCmdFileArgs cExecCmdFile", "ReadExecCmdFile"),
    "nbobjects": ("cGetNbObjects", "GetNbObjects"),
    "geteltindex": "GetElementIndex",
    "nodeattr": ("cNodeValbyID", "NodeValbyID"),
    "nnodeattr": ("cGetIndexAttr GetNodeAttr", "GetIndexAttr GetNodeAttr"),
    "nodexyz": ("cNodePosbyID", "NodePosbyID"),
    "branchattr": ("cBranchValbyID", "LinkValbyID"),
    "nlinkattr": ("cGetIndexAttr GetLinkAttr", "GetIndexAttr GetLinkAttr"),
    "nodemeanattr": ("cMeanValbyID", "MeanValbyID"),
    "rsvattr": ("cRsvValbyID", "TankValbyID"),
    "ntankattr": ("cGetIndexAttr GetTankAttr", "GetIndexAttr GetTankAttr"),
    "getid": ("cGetIdElem", "GetIdElem"),
    "strattr": ("cStrAttrbyID", "StrAttrbyID"),
    "nstrattr": "StrAttrbyNum",
    "symmetric_node": "GetSymmetricNodeID",
    "distlink": "GetDistLink",
    "shearstr": "cShearStr",
    "getselectlen": ("cSelectLen", "SelectLen"),
    "getselect": ("cSelection", "Selection"),
    "branchxylen": ("cGetIndexElemByID GetNbCoudes", "GetElementIndex GetNbCoudes"),
    "branchxyzv": ("cBranchXYZV", "LinkXYZV"),
    "bbox": "LinkBBox",
    "branchxyzdv": ("cBranchXYZDV", "LinkXYZDV"),
    "extrnodes": ("cGetBranchNodes", "cGetLinkNodes"),
    "solveh": "cSolveH",
    "simulh": "SolveH",
    "tslen": "GetNbValProfilResultat",
    "tsinterv": "GetDateMinMax",
    "wqtsinfo": "GetWQTSInfo",
    "ts": ("cTSValbyId", "TSValbyId"),
    "mslen": ("cNbMesbyId", "NbMesbyId"),
    "ms": ("cTSMesbyId", "TSMesbyId"),
    "demand_tslen": "NBTSDemand",
    "demandcz_tslen": "NBTSDemandCZ",
    "demand_ts": "TSDemand",
    "demandcz_ts": "TSDemandCZ",
    "device_tslen": "NBTSDevice",
    "device_ts": "TSDevice",
    "getall": "cGetAll",
    "getallminmax": "cGetAllMinMax",
    "stat_quantiles": "cQuantiles",
    "stat_squantiles": "cSQuantiles",
    "stat_duration": "cDuree_Cumulee",
    "stat_sduration": "cSDuree_Cumulee",
    "defcalind": "cSetIndCal",
    "getcalind": ("cGetIndCal", "GetIndCal"),
    "getvar": ("cGetSysVar", "sGetSysVar"),
    "getunit": ("cGetUnitName", "GetUnitName"),
    "getunitval": "GetUnitCoef",
    "rdl_summary": "Rendalo_Summary",
    "rdl_var_type_count": "Rendalo_Var_Type_Count",
    "rdl_variable": "Rendalo_Variable",
    "getdemandnodebycode": ("cCSNodebyID", "CSNodebyID"),
    "getcodedemandinit": ("cGetNbCsmPair", "GetNbCsmPair"),
    "nextcodedemand": ("cGetNextCsmPair", "GetNextCsmPair"),
    "refdate": "cGetDateref",
    "savefile": ("cSaveFile", "fSaveFile"),
    "getcodescount": "GetUsedCodes",
    "nextcodecsmnodecount": "GetNextCodeCSMNodeCount",
    "setdensity": "cSetDensity",
    "addshlentry": "cSHLTableEntry",
    "addsingleshl": "cAddSHL",
    "updatesingleshl": "cModSHL",
    "removeshl": "cClearSHL",
    "setbranchattrbyid": (
        "cGetIndexElemByID cGetIndexAttr SetBranchAttr",
        "GetElementIndex GetIndexAttr SetBranchAttr",
    ),
    "setnodeattrbyid": "GetElementIndex GetIndexAttr SetNodeAttr",
    "hstepcount": "GetNbTimeSteps",
    "tablecount": "GetNbTableEntry",
    "nexttableentry": "GetNextTableEntry",
    "tablevalcount": "GetNbTableValues",
    "nexttablevalentry": "GetNextTableValues",
    "unstablecount": "GetNbSimErrDevice",
    "nextunstableentry": "GetNextSimErrDevice",
    "wqcompmaxcount": "GetNBMaxWQcomp",
    "wqdatainit": "GetWQDataInit",
    "wqdata": "GetWQData",
    "linkattr_arrcount": "LinkVectLenByID",
    "linkattr_arr": "LinkVectByID",
    "tankattr_arrcount": "TankVectLenByID",
    "tankattr_arr": "TankVectByID",
    "control_init": "GetControl_Init",
    "control_idx": "GetControl",
    "control_data": "GetControl_Data",
    "control_entity_init": "GetControlEntity_Init",
    "control_entity_idx": "GetControlEntity",
    "control_entity_desc": "GetControlEntity_Desc",
    "control_entity_data": "GetControlEntity_Data",
    "hresults_block": "Get_HResults_AtPos",
    "hresults_block_xtra": "Get_HResults_AtPos_Extra",
    "demand_pressure": "Get_CSM_Pres",
    "code_pressure": "Get_Code_CSMP_Status",
}


def entry_points(level):
    """The set of engine entry points the deliverables of a level import."""
    older = LEVELS.index(level) <= LEVELS.index("2016b")
    names = set()
    for r in routines(level):
        e = _E[r]
        if isinstance(e, tuple):
            e = e[0] if older else e[1]
        names.update(e.split())
    return names


ENTRY_COUNTS = {
    "2025": 105,
    "2023": 101,
    "2022": 100,
    "2021": 84,
    "2020": 82,
    "2018b": 78,
    "2018": 77,
    "2017b": 76,
    "2017": 74,
    "2016b": 73,
    "2016a": 68,
    "2016": 65,
}
ROUTINE_COUNTS = {
    "2025": 105,
    "2023": 101,
    "2022": 99,
    "2021": 83,
    "2020": 81,
    "2018b": 77,
    "2018": 76,
    "2017b": 75,
    "2017": 73,
    "2016b": 70,
    "2016a": 65,
    "2016": 62,
}
