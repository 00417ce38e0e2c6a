"""The engine binding deliverables: module name, engine library and build level."""

LEVELS = [
    "2016",
    "2016a",
    "2016b",
    "2017",
    "2017b",
    "2018",
    "2018b",
    "2020",
    "2021",
    "2022",
    "2023",
    "2025",
]

DELIVERABLES = [
    ("_pykelqor", "Kelvora_QOR", "2025"),
    ("_pykelqor2025", "VdrWin32", "2025"),
    ("_pykel_zt2025", "NoltWin32", "2025"),
    ("_pykel_zt", "Kelvora_ZT", "2025"),
    ("_pykelqor2023", "VdrWin32", "2023"),
    ("_pykelqor2022", "VdrWin32", "2022"),
    ("_pykelqor_alt", "Kelvora_QOR", "2022"),
    ("_pykel_zt2021", "VdrWin32", "2021"),
    ("_pykelqor2021", "VdrWin32", "2021"),
    ("_pykelqor2020", "VdrWin32", "2020"),
    ("_pykelqor2018b", "VdrWin32", "2018b"),
    ("_pykel_zt2018", "VdrWin32", "2018"),
    ("_pykelqor2018", "VdrWin32", "2018"),
    ("_pykelqor2017b", "VdrWin32", "2017b"),
    ("_pykelqor2017", "VdrWin32", "2017"),
    ("_pykel_zt2017", "VdrWin32", "2017"),
    ("_pykel_zt2016b", "VdrWin32", "2016b"),
    ("_pykelqor2016b", "VdrWin32", "2016b"),
    ("_pykelqor2016a", "VdrWin32", "2016a"),
    ("_pykel_zt2016", "VdrWin32", "2016"),
    ("_pykelqor2016", "VdrWin32", "2016"),
]

# One deliverable per level, for tests of level variants.
BY_LEVEL = {}
for _name, _lib, _level in reversed(DELIVERABLES):
    BY_LEVEL[_level] = (_name, _lib)


def at_least(level, first):
    return LEVELS.index(level) >= LEVELS.index(first)
