BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings are errors whenever CI is set. Every build re-runs the configure step with the
# setting, so a build folder configured earlier follows it too.
WERROR := $(if $(CI),ON,OFF)
# ccache, where installed, keeps every build's objects between builds and clean
# clones (keyed by paths below this folder, so another clone finds them too).
CCACHE ?= $(shell command -v ccache)
LAUNCHER := $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
export CCACHE_BASEDIR := $(CURDIR)
# In CI the build folder's own path (in the debug information only) is not part of the key.
ifneq ($(CI),)
export CCACHE_NOHASHDIR := true
endif
configure = cmake -S . -B $(1) -G Ninja --log-level=WARNING $(CMAKE_FLAGS) $(LAUNCHER) -DPRINTPORT_WERROR=$(WERROR) $(2)

# Tests a sanitizer cannot run, by ctest name: the crash-dump tests need the
# fatal signals that the sanitizers take over, and the refused-thread and TIFF
# memory-bound tests run under an address-space limit far below the sanitizers'
# shadow memory.
SANITIZER_SKIP := ^TiffReaderTest\.MemoryFollowsTheDataNotTheClaims$$|^CrashDump\.FatalSignalLeavesOneDumpAndEndsTheProcessWithIt$$|^DeviceLifecycle\.CrashAfterInitDeviceLeavesADump$$|^DeviceLifecycle\.AHostCrashAfterTheLibraryIsGoneEndsWithItsOwnCode$$|^Thread\.StartReportsARefusedThread$$
SANITIZER_TIMEOUT := 900
export ASAN_OPTIONS := detect_stack_use_after_return=1:strict_init_order=1
export UBSAN_OPTIONS := print_stacktrace=1
# port_console keeps the library loaded until it exits, as a host does.
export LSAN_OPTIONS := suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0
export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1

# Seconds each fuzz target runs in make fuzz; CI runs the short default.
# FUZZ_JOBS targets run side by side.
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= $(JOBS)
WINDOWS_BUILD_DIR ?= build-windows

.PHONY: package test-package package-windows bootstrap build docs test test-asan test-tsan thread-safety fuzz demo demo-faults bench install install-windows clean windows bootstrap-windows test-windows demo-windows

bootstrap:
	@scripts/bootstrap

build: bootstrap
	$(call configure,$(BUILD_DIR))
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The reference of the public headers (Doxygen), HTML into $(BUILD_DIR)/docs; a warning
# fails it when CI is set.
docs: bootstrap
	rm -rf $(BUILD_DIR)/docs && mkdir -p $(BUILD_DIR)
	{ cat docs/reference/Doxyfile; echo 'OUTPUT_DIRECTORY = $(BUILD_DIR)/docs'; \
	  echo 'WARN_AS_ERROR = $(if $(CI),FAIL_ON_WARNINGS,NO)'; } | doxygen -

test: build
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 300

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
# or with ThreadSanitizer (build-tsan).
# Warnings are errors in the plain build only: the sanitizers' instrumentation makes
# GCC's flow warnings report false positives in library headers.
test-asan test-tsan: test-%: bootstrap
	$(call configure,build-$*,-DPRINTPORT_SANITIZE=$(if $(filter asan,$*),address,thread) -DPRINTPORT_WERROR=OFF)
	cmake --build build-$* -j $(JOBS)
	cd build-$* && ctest -j $(JOBS) --output-on-failure --timeout $(SANITIZER_TIMEOUT) -E '$(SANITIZER_SKIP)'

# The library alone built with clang's thread-safety analysis (build-tsa): a lock
# not held where a field or function needs it fails the build. Other warnings
# of clang's are shown but fail nothing, as in make fuzz.
thread-safety: bootstrap
	$(call configure,build-tsa,-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPRINTPORT_THREAD_SAFETY=ON -DPRINTPORT_WERROR=OFF)
	cmake --build build-tsa -j $(JOBS) --target OrvanePrintPortDLL

# Every reader of outside input under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, build-fuzz), FUZZ_SECONDS each, FUZZ_JOBS at once; clang's own
# warnings are shown but, as in the sanitizer builds, fail nothing.
fuzz: bootstrap
	$(call configure,build-fuzz,-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPRINTPORT_FUZZ=ON -DPRINTPORT_SANITIZE=address -DPRINTPORT_WERROR=OFF)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	scripts/fuzz build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

demo: build
	scripts/demo $(BUILD_DIR)

demo-faults: build
	scripts/demo $(BUILD_DIR) --faults

bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do [ "$$b" = $(BUILD_DIR)/bin/bench_scale ] || { echo "== $$b"; $$b; }; done

# The unit at 1, 8, 32 and 100 emulated boards, run log on and off (minutes;
# BENCH_SCALE_ARGS passes --boards, --pages, --jobs).
bench-scale: build
	PRINTPORT_SOURCE_DIR=$(CURDIR) $(BUILD_DIR)/bin/bench_scale $(BENCH_SCALE_ARGS)

# STRIP=1 installs the binaries without their debug information.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) $(if $(STRIP),--strip)

# The Windows build into a folder of its own, the DLL with its configuration and samples in bin/.
install-windows: windows
	cmake --install $(WINDOWS_BUILD_DIR) --prefix $(PREFIX) $(if $(STRIP),--strip)

# The Debian package of the build (scripts/make-deb), and its test: installed into a
# fresh minimal Debian root (debootstrap once, cached under /var/cache/orvane-printport),
# where a C host is built with pkg-config and run, and the Python binding's tests run,
# against the installed files. test-package needs root (chroot).
package: build
	scripts/make-deb $(BUILD_DIR)

test-package: build
	scripts/test-package "$$(scripts/make-deb $(BUILD_DIR))" .

# The Windows x64 zip (scripts/make-windows-zip) into $(WINDOWS_BUILD_DIR)/package/, with the
# reference of make docs (made first when $(BUILD_DIR)/docs is missing); make test-windows
# unpacks it and runs a host and port_console from it under Wine.
package-windows: windows
	[ -f $(BUILD_DIR)/docs/index.html ] || $(MAKE) docs
	scripts/make-windows-zip $(WINDOWS_BUILD_DIR) $(BUILD_DIR)/docs

# Windows x64 from the same tree: mingw-w64 cross build into its own folder.
bootstrap-windows:
	@scripts/bootstrap windows

windows: bootstrap-windows
	$(call configure,$(WINDOWS_BUILD_DIR),-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake)
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# The whole suite of the Windows build under Wine (scripts/wine-run: a prefix of
# the build folder's own, quiet). Tests not run there, by ctest name:
#  - POSIX by nature: the process tests drive /bin/sh, the refused-thread test an
#    address-space limit, the replaced-program test rewrites a running program,
#    the emulator's termination test sends SIGTERM, the install test builds a
#    host with the Linux compiler, the image-log tests need a drive D: (the
#    log's fixed "D:/Job" is a relative folder elsewhere), the TIFF memory-bound
#    test runs under /bin/sh's ulimit, the bitmap writers' test drives ImageMagick
#    and Pillow of the Linux side.
WINE_SKIP := ^Process\.|^TiffReaderTest\.MemoryFollowsTheDataNotTheClaims$$|^PortConsole\.BitmapsOfCommonWritersLoadPixelForPixel$$|^Thread\.StartReportsARefusedThread$$|^Fs\.CopiedAndReplacedProgramStillRuns$$|^EmulatorProgram\.TerminationSignalEndsItWithTheSummary$$|^Install\.|^ImageLogFolderTest\.|^ImageFileJobTest\.APageOfTheImageLogPrintsBackAsItWas$$
# The prefixes' wineservers (scripts/wine-run starts them for good) end with the suite, also a failed one.
test-windows: package-windows
	cd $(WINDOWS_BUILD_DIR) && status=0 && \
	  { ctest -j $(JOBS) --output-on-failure --timeout 300 $(if $(WINE_SKIP),-E '$(WINE_SKIP)') || status=$$?; } && \
	  for prefix in wineprefix wineprefix-null-display; do WINEPREFIX=$$PWD/$$prefix wineserver -k 2>/dev/null || true; done && \
	  exit $$status

# The console job of make demo with the Windows programs under Wine against the native emulator,
# then every page of the Win32 editor drawn into demo-windows/editor/pictures.
demo-windows: build windows
	scripts/demo $(BUILD_DIR) --windows $(WINDOWS_BUILD_DIR)
	scripts/demo_editor_windows $(WINDOWS_BUILD_DIR)/bin $(BUILD_DIR)/bin demo-windows/editor

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) build-asan build-tsan build-tsa build-fuzz demo demo-windows
