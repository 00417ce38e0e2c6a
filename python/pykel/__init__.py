"""Python bindings of the network simulation engine (``pykel._pykelqor`` and the other
engine builds) and the polyline and shear-stress utilities (``pykel._pykelutl``).

Importing this package loads no engine library: each engine module leaves it to the
dynamic loader to find its own engine, so the loader's search path decides which library
a module binds.
"""
