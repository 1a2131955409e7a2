# make run    set up, build and start textfx
# make test   set up, build and run every test (also the unit tests under ASan + UBSan)
# make bench  set up, build and run the benchmarks
# make install PREFIX=P   build and install into P (default /usr/local)
# make deb    build the Debian package (in $(BUILD)/packages)
# make screenshots        render the README's pictures in docs/

BUILD      ?= build
ASAN_BUILD ?= build-asan
WERROR     ?= ON
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_FLAGS = -DTEXTFX_WERROR=$(WERROR)

.PHONY: all setup build run test test-unit test-asan bench install deb screenshots clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/textfx

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTEXTFX_SANITIZE=ON -DTEXTFX_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

bench: build
	@for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; \
	done
	bash bench/kit/display/run.sh $(BUILD)
	bash bench/picture_job.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: build
	cd $(BUILD) && cpack -G DEB -B packages

screenshots: build
	bash scripts/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
