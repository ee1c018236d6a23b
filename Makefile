# Entry points: `make` builds; `make run`, `make test` and `make test-windows`
# first install the Debian packages that are missing; `make install` and
# `make package` ship what `make` built; `make package-windows` makes the
# Windows download.
PRESET         ?= default
RUN_PRESET     ?= run
WINDOWS_PRESET ?= windows
BUILD          := build
JOBS           ?= $(shell nproc)
PREFIX         ?= /usr/local

.DEFAULT_GOAL := build
.PHONY: deps configure build run test install package asan fuzz test-windows package-windows clean

# Only the goals that promise it install packages: `make run` what the program
# needs, `make test` what the tests add as well. A plain build never runs
# apt-get: it stops at configure when a package the program needs is missing,
# and leaves out the tests when GoogleTest is.
deps:
	@scripts/install-deps $(if $(filter test,$(MAKECMDGOALS)),--tests)

configure: $(if $(filter run test,$(MAKECMDGOALS)),deps)
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# The doctor's report on the default home, from the program alone (no test is
# built, and without debug information, which would take a third of the
# time; the run preset also compiles the sources in batches, which halves it). The doctor exits 1 when a check failed, which is a finding, not a
# failure of make; anything else is.
run: deps
	@cmake --preset $(RUN_PRESET) >/dev/null
	@cmake --build --preset $(RUN_PRESET) -j $(JOBS) --target vesk
	@$(BUILD)/vesk --text init
	@$(BUILD)/vesk --text doctor || [ $$? -eq 1 ]

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The program (stripped), its man page and the shell completions, under
# $(PREFIX) (and $(DESTDIR), when set).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files, in $(BUILD)/.
package: build
	@cmake --build --preset $(PRESET) --target package

asan:
	@scripts/install-deps --tests
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# Builds the libFuzzer programs with Clang 19 and fuzzes each parser for
# FUZZ_SECONDS (see scripts/fuzz). The tests replay the seed corpora in every
# build; this is for finding new faults.
FUZZ_SECONDS ?= 30
fuzz:
	@scripts/install-deps --fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz $(FUZZ_SECONDS)

# Cross-builds the Windows programs with MinGW-w64 and runs every test under Wine.
test-windows:
	@scripts/install-deps --windows --tests
	@cmake --preset $(WINDOWS_PRESET) >/dev/null
	@cmake --build --preset $(WINDOWS_PRESET) -j $(JOBS)
	@scripts/test-windows --preset $(WINDOWS_PRESET) -j $(JOBS)

# build-windows/vesk-<version>-windows-x86_64.zip (vesk.exe, static and
# stripped, with the README and the license) and its SHA-256 sum beside it.
package-windows:
	@scripts/install-deps --windows
	@cmake --preset $(WINDOWS_PRESET) >/dev/null
	@cmake --build --preset $(WINDOWS_PRESET) -j $(JOBS) --target package_windows

clean:
	rm -rf build build-asan build-fuzz build-windows
