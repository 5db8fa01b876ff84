# make run   — install what is missing, build (Release) and start the launcher
# make test  — install what is missing, build, run every test
# make bench — build and run the benchmarks
# make install [PREFIX=/usr/local] [DESTDIR=…] — install the program built by `make build`
# make package — a Debian package in build/package, built without the updater
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all deps build run install package test test-unit test-tsan test-page test-e2e test-fuzz test-install bench format clean

all: build

deps:
	@bash scripts/deps.sh

build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

# Only the program: the tests are built by their own (sanitizer) configurations.
build: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target qev
	@ln -sfn release/apps/desktop/qev build/qev

run: build
	@bash scripts/run.sh

PREFIX ?= /usr/local
install: build
	cmake --install build/release --prefix $(PREFIX)

# Distributions update the program themselves: the package's program has no updater.
package: deps
	cmake -S . -B build/package $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQEV_UPDATER=OFF \
	  -DQEV_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build/package -j $(JOBS) --target qev
	cd build/package && cpack

# Unit tests of every module under AddressSanitizer + UndefinedBehaviorSanitizer.
test-unit: deps
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=asan -DQEV_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300
	# The desktop-data tests need a data server on a private session bus of their own.
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 bash scripts/eds_unit_test.sh build/asan/apps/desktop/linux/pim/desktop_pim_test

# The kernel's tests once more under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEV_SANITIZE=tsan -DQEV_BENCH=OFF -DQEV_DESKTOP=OFF
	cmake --build build/tsan -j $(JOBS) --target kernel_test
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -L '^kernel_test$$'

test-page: deps
	@if [ -f apps/desktop/frontend/package.json ]; then cd apps/desktop/frontend && npm ci --no-audit --no-fund && npm test; fi

# The installed tree as a package or `make install` lays it out, and what validates it.
test-install: build
	@rm -rf build/install-check
	DESTDIR=$(CURDIR)/build/install-check cmake --install build/release --prefix /usr
	bash data/check.sh build/install-check/usr

test-e2e: build package
	cmake --build build/release -j $(JOBS) --target qev_session_fixture qev_portal_fixture
	@# The fixture that fills a private calendar server exists where its libraries do.
	@if ninja -C build/release -t targets all | grep -q '^qev_eds_fixture:'; then \
	  cmake --build build/release -j $(JOBS) --target qev_eds_fixture; fi
	@# The probe that records the panel's frames, where X11's test libraries are.
	@if ninja -C build/release -t targets all | grep -q '^qev_probe:'; then \
	  cmake --build build/release -j $(JOBS) --target qev_probe; fi
	@# Under the lock: runs from other checkouts on this machine use the same port and display names.
	@if [ -x tests/e2e/run.sh ]; then flock $(E2E_LOCK) bash tests/e2e/run.sh; fi

test-fuzz: deps
	@if [ -f fuzz/run.sh ]; then bash fuzz/run.sh; fi

test: test-unit test-tsan test-page test-fuzz test-install test-e2e

# Only the benchmarks and the program they start, not the tests. The build takes the
# end-to-end tests' lock: they run this same program and must never see it replaced mid-run.
# The whole-program figures run on a display of their own; the soak drives the automation
# server on its fixed port, under that lock too.
E2E_LOCK := /tmp/qev-e2e.lock
bench: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	flock $(E2E_LOCK) cmake --build build/release -j $(JOBS) --target benchmarks
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done; true
	@if [ -x build/release/bench/desktop/qev_probe ]; then \
	  bash bench/desktop/run.sh; figures=$$?; \
	  bash bench/desktop/floor.sh; floor=$$?; \
	  flock $(E2E_LOCK) bash bench/desktop/soak.sh; soak=$$?; \
	  exit $$((figures || floor || soak)); fi

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
