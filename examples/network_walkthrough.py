"""Opens the engine, sends commands, runs the hydraulic simulation and reads back counts,
identifiers, attributes, geometry and a time series, then closes the engine.

It runs on the engine library the loader finds for pykel._pykelqor (libKelvora_QOR.so). Run
on the stand-in engine that ships with the package (`make example` asks for it, with the
package's folder standin first on LD_LIBRARY_PATH), it prints the values of the stand-in's
small demonstration network (four nodes, three pipes and a tank)."""

import numpy as np

import pykel._pykelqor as eng

NODE, LINK, TANK = 0, 1, 2


def main():
    status = eng.inivdr()
    print("engine version:", status, "(vers_keldll = %d)" % eng.pykelqor.vers_keldll)
    print("engine build date:", eng.dll_version())

    print("batch mode status:", eng.batchmode(1))
    print("command status:", eng.cmd("LOAD demo.net"))
    eng.addcmd("SIMUL HYDRAULIC")
    print("commit status:", eng.commit(True))
    print("simulation status:", eng.simulh())

    counts = {
        name: eng.nbobjects(code)
        for name, code in (("nodes", NODE), ("links", LINK), ("tanks", TANK))
    }
    print("counts:", counts)

    for num in range(1, counts["nodes"] + 1):
        sid, n = eng.getid(NODE, num)
        ident = sid[:n].decode()
        x, y, z, dz = eng.nodexyz(ident)
        pressure = eng.nodeattr(ident, "P")
        print("  node %-3s at (%7.1f, %7.1f) z=%6.2f  P=%7.3f" % (ident, x, y, z, pressure))

    for num in range(1, counts["links"] + 1):
        sid, n = eng.getid(LINK, num)
        ident = sid[:n].decode()
        ni, nf = eng.extrnodes(num)
        npts = eng.branchxylen(ident)
        xb, yb, zb, vb, got = eng.branchxyzv(ident, "Q", npts)
        print(
            "  link %-3s nodes %d-%d, %d points, flow %s"
            % (ident, ni, nf, got, np.round(vb[:got], 3))
        )

    nbval = eng.tslen()
    tmin, tmax, n = eng.tsinterv()
    print("results: %d steps from %.2f h to %.2f h" % (nbval, tmin, tmax))
    times, values, got = eng.ts(LINK, "P1", "Q", nbval)
    print("  flow in P1:", np.round(values[:got:6], 3), "at", times[:got:6])

    eng.closevdr()
    print("closed; vers_keldll is still", int(eng.pykelqor.vers_keldll))


if __name__ == "__main__":
    main()
