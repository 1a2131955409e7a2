# SPDX-License-Identifier: MIT
# make setup  install what building and running need (scripts/setup.sh)
# make run    set up, build and start textfx
# make test   set up with the test stack, build with the tests and run every test
#             (also the unit tests under ASan + UBSan)
# make test-unit          the unit tests alone (no display servers, no ASan build)
# make bench  set up with the benchmarks' extras, build them and run them
# make test-tsan         the threaded units' tests under ThreadSanitizer (part of make test)
# make stress the picture job's bytes at every worker count, STRESS_RUNS times
#             over (about 1,700 jobs a time; not part of make test)
# make fuzz   build the fuzz targets (clang, ASan + UBSan) and run each for FUZZ_SECONDS
# make install PREFIX=P   build and install into P (default /usr/local)
# make deb    build a quick Debian package (in $(DEB_BUILD)/packages; debian/ has the full one)
# make dist   the upstream tarball of the tree (in $(BUILD)/dist): the Debian source package's orig
# make screenshots        render the README's pictures in docs/

BUILD      ?= build
# The quick package's own build: Debian's hardened flags, installed under /usr.
DEB_BUILD  ?= build-deb
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
STRESS_RUNS ?= 3
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs: by hand, and as part of `make test`.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5
WERROR     ?= ON
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_FLAGS = -DTEXTFX_WERROR=$(WERROR)

.PHONY: all setup setup-test setup-bench build with-tests with-bench run test test-unit test-asan test-tsan stress \
        fuzz bench install deb dist screenshots clean

all: build

# Each purpose installs only its own packages: building the program needs no
# display servers, and testing it no benchmark peers.
setup:
	@bash scripts/setup.sh build
setup-test:
	@bash scripts/setup.sh build test
setup-bench:
	@bash scripts/setup.sh build test bench

# A new build folder builds the program alone; `make test` and `make bench`
# switch their parts on (and they stay on in that folder).
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DTEXTFX_TESTS=OFF -DTEXTFX_BENCH=OFF

with-tests: setup-test $(BUILD)/CMakeCache.txt
	@grep -qx 'TEXTFX_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DTEXTFX_TESTS=ON

with-bench: setup-bench with-tests
	@grep -qx 'TEXTFX_BENCH:BOOL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DTEXTFX_BENCH=ON

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/textfx

test: with-tests
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

test-unit: with-tests
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

test-asan: setup-test
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTEXTFX_SANITIZE=ON -DTEXTFX_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

# The tests labelled tsan (tests/CMakeLists.txt): the picture job's, the
# readers' and the writers' that share work among threads.
test-tsan: setup-test
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DTEXTFX_TSAN=ON -DTEXTFX_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target kit_tests effects_tests
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L tsan

stress: with-tests
	$(MAKE) --no-print-directory build
	bash tests/stress.sh $(BUILD) $(STRESS_RUNS)

fuzz: setup-test
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tests/fuzz/run.sh $(FUZZ_BUILD)

bench: with-bench
	$(MAKE) --no-print-directory build
	@for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; \
	done
	bash bench/kit/display/run.sh $(BUILD)
	@# The picture job on 2, 4 and 8 pinned cores (as many as there are).
	@for n in 2 4 8; do \
	  if [ $$n -le $$(nproc) ]; then echo "== picture job on $$n cores"; \
	    CORES=0-$$((n - 1)) bash bench/picture_job.sh $(BUILD) || exit 1; fi; \
	done
	bash bench/small_job.sh $(BUILD)

# The prefix is configured too: the manual page names the files where they go.
install: setup $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The package's dates are the last commit's (or, outside git, the changelog's),
# so that the same sources give the same package, byte for byte; and its
# archive's members are written under umask 022 (CPack gives them the modes
# of its files on disk), whatever the user's.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || dpkg-parsechangelog -l debian/changelog -STimestamp)
# The quick package's program is compiled with the flags dpkg-buildflags
# gives debian/rules (debian/hardening.mk: the same request), the
# preprocessor's among them, as debhelper passes them to CMake.
include debian/hardening.mk
$(DEB_BUILD)/CMakeCache.txt:
	eval "$$(DEB_BUILD_MAINT_OPTIONS='$(DEB_BUILD_MAINT_OPTIONS)' \
	  DEB_CFLAGS_MAINT_APPEND='$(strip $(DEB_CFLAGS_MAINT_APPEND))' \
	  DEB_CXXFLAGS_MAINT_APPEND='$(strip $(DEB_CXXFLAGS_MAINT_APPEND))' dpkg-buildflags --export=sh)" && \
	CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
	  cmake -S . -B $(DEB_BUILD) $(CMAKE_FLAGS) -DTEXTFX_TESTS=OFF -DTEXTFX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
deb: setup $(DEB_BUILD)/CMakeCache.txt
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && umask 022 && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB -B packages

dist:
	@SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) bash scripts/dist.sh $(BUILD)/dist

screenshots: build
	bash scripts/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
