# The two commands of the README: `make example` and `make test`. Each sets up a virtual
# environment with pinned packages and installs the package into it from this checkout.
# PYTHON picks the interpreter the environment is made with, VENV where it lies
# (CI: `make test PYTHON=/usr/bin/python3 VENV=build/venv-system`).
# Every version is pinned in pyproject.toml; tools/pins.py prints a list of them.
PYTHON ?= python3
VENV ?= .venv
PY := $(VENV)/bin/python
SOURCES := $(shell find frame engine standin utl python -type f) CMakeLists.txt pyproject.toml

.PHONY: example test install dev bench sanitize lint check-venv

# An environment made earlier with another interpreter than PYTHON stops every target that uses
# it, with a message saying which and what to do; it is never changed or removed
# (tools/check_venv.sh, which tools/sanitize.sh and tools/lint.sh run too, and which first says so
# where PYTHON cannot be run at all). Order-only: the check runs each time without making the
# environment out of date.
check-venv:
	@tools/check_venv.sh '$(PYTHON)' '$(VENV)'

$(VENV)/bin/python: | check-venv
	$(PYTHON) -m venv $(VENV)

# The build backend runs cmake and ninja from PATH where they are recent enough, and otherwise
# installs them from the registry into its build environment: held to the pinned versions.
$(VENV)/.installed: $(VENV)/bin/python $(SOURCES)
	$(PY) tools/pins.py build-tools >$(VENV)/build-constraints.txt
	PIP_CONSTRAINT=$(VENV)/build-constraints.txt $(PY) -m pip install -q '.[test]'
	touch $@

install: $(VENV)/.installed

# The example runs on the stand-in engine of the package installed in $(VENV), asked for in the
# loader's own way: its folder first on LD_LIBRARY_PATH.
example: install
	LD_LIBRARY_PATH=$$($(PY) -c 'import os, pykel; print(os.path.dirname(pykel.__file__))')/standin$${LD_LIBRARY_PATH:+:$$LD_LIBRARY_PATH} \
	  $(PY) examples/network_walkthrough.py

# The tests ask for the stand-in engine themselves (tests/conftest.py, with pykel.use_standin(),
# which reaches every process they start), and stop at once where a module would take any
# engine entry point from another library.
test: install
	$(PY) -m pytest -q

# The targets that build with CMake themselves run the pinned cmake and ninja, installed into
# the environment.
BIN := $(abspath $(VENV))/bin

# Development: an incremental CMake build in build/dev, tested in place.
dev: $(VENV)/bin/python
	$(PY) -m pip install -q $$($(PY) tools/pins.py test build-tools)
	$(BIN)/cmake -S . -B build/dev -G Ninja -DPython_EXECUTABLE=$(BIN)/python \
	  -DCMAKE_MAKE_PROGRAM=$(BIN)/ninja >/dev/null
	$(BIN)/cmake --build build/dev
	PYTHONPATH=build/dev/pkg $(PY) -m pytest -q $(ARGS)

# Benchmark of the per-call cost of the binding against f2py, ctypes and a hand-written floor;
# builds in build/bench (bench/run.py --help lists the options, passed as ARGS).
bench: $(VENV)/bin/python
	$(PY) -m pip install -q $$($(PY) tools/pins.py test build-tools)
	PATH="$(BIN):$$PATH" $(PY) bench/run.py $(ARGS)

# The test suite on an AddressSanitizer and UndefinedBehaviorSanitizer build in build/sanitize.
sanitize:
	PYTHON="$(PYTHON)" VENV="$(VENV)" tools/sanitize.sh $(ARGS)

# The format and lint checks CI runs: clang-format on the C++, ruff on the Python.
lint:
	PYTHON="$(PYTHON)" VENV="$(VENV)" tools/lint.sh
