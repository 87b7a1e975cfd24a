# Front door: `make run` and `make test` set up what is missing, build and go. `make run` builds
# the program alone (and what it loads at run time), `make test` everything, the tests included.
#   make run ARGS="--display=headless '--keys={idle 3}'"  pass options to the program
#   make test PRESET=asan                                  test another build
#   make test PRESET=tsan                                  the threaded tests under ThreadSanitizer
#   make unit                                              the unit tests alone, in seconds
#   make install PREFIX=$HOME/.local                       install for your account alone
#                                                          (default PREFIX=/usr/local)
#   make package                                           the Debian packages, in build/release
#   make fuzz FUZZ_SECONDS=1800                            run each fuzz target longer
#   make long-run                                          a million passes: memory stays flat
#   make bench-web                                         the web page's figures in chromium
#   make test PRESET=minimal                               without the optional back-ends
#   make format-check                                      the code as .clang-format has it

PRESET ?= dev
ARGS   ?=
PREFIX ?= /usr/local
BUILD  := build/$(PRESET)
# Tests in parallel, one per core: the program tests in tmux and Xvfb keep to their timing then.
JOBS   ?= $(shell nproc)

# Debian packages the build needs, and those only the tests need.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config libfreetype-dev fonts-pc libpng-dev \
                  libsdl2-dev libx11-dev libncurses-dev libserialport-dev libftdi1-dev libgtest-dev \
                  libbenchmark-dev nlohmann-json3-dev libmosquitto-dev libmodbus-dev libboost-dev
# python3 runs the control interface's example client in the tests, and socat is the one-shot
# client that scripts use.
TEST_PACKAGES  := tmux xvfb xdotool imagemagick python3 socat
# The MQTT bridge's tests and benchmarks start a broker of their own and talk to it with the
# broker's command-line clients; openssl makes the certificates of the TLS test.
TEST_PACKAGES += mosquitto mosquitto-clients openssl
# The Modbus tests' clients: mbpoll, and modbus-serial from npm (its version fixed by the lock
# file in MODBUS_NODE_CLIENT). Debian's nodejs needs Debian's npm beside it; a nodejs that brings
# its own npm (NodeSource's) conflicts with that package, so it is asked for only when no npm is
# there.
MODBUS_NODE_CLIENT := tests/program/modbus/node
TEST_PACKAGES += mbpoll nodejs $(if $(shell command -v npm),,npm)
# The web page's tests drive Debian's chromium with puppeteer-core from npm (node's own test
# runner); socat (above) with OpenSSL stands as the TLS proxy in front of the page's Unix socket.
TEST_PACKAGES += chromium
# Node.js and npm from Debian where the machine has neither (a Node.js of another source, as
# NodeSource's, brings its own npm and conflicts with Debian's npm package).
NODE_PACKAGES  := nodejs npm
# A small window manager that does full screen, for the window's full-screen test: the test
# toggles full screen under it and on a bare X server.
TEST_PACKAGES += openbox
# The fuzz targets need clang with its libFuzzer and sanitizer runtimes. Clang 16: clang 14
# lacks the builtin that libstdc++ 12's std::source_location needs.
FUZZ_PACKAGES  := clang-16 libclang-rt-16-dev
FUZZ_SECONDS   ?= 60

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The checks of the installed files validate the desktop entry and format the manual page; the
# README's gnuplot snippet is run on a value log.
TEST_PACKAGES += desktop-file-utils groff-base gnuplot-nox
# dpkg-shlibdeps (dpkg-dev, which uses file) reads each package's run-time dependencies off its
# files; lintian checks the packages.
PACKAGE_PACKAGES := dpkg-dev file lintian

.PHONY: run program test unit build configure deps test-deps package-deps fuzz fuzz-deps bench bench-web long-run install install-files install-udev-rule uninstall uninstall-files package screenshot format-check clean

# ARGS is a piece of the shell command line that starts the program, taken as the shell takes
# it: a word with blanks or braces in it is quoted inside ARGS as it would be after the program's
# name (ARGS="--display=headless '--keys={idle 3}'"), since make hands ARGS on as one text.
run: program
	$(BUILD)/app/pellamorvint $(ARGS)

test: test-deps build
	ctest --preset $(PRESET) --parallel $(JOBS)

# The tests labelled unit: none starts the program, so none needs tmux, Xvfb or the test tools.
unit: build
	ctest --preset $(PRESET) -L unit --parallel $(JOBS)

build: deps configure
	cmake --build --preset $(PRESET)

# The program target brings the modules the program loads at run time with it.
program: deps configure
	cmake --build --preset $(PRESET) --target pellamorvint

configure: $(BUILD)/build.ninja

$(BUILD)/build.ninja:
	cmake --preset $(PRESET)

# Builds the fuzz preset and runs every target for FUZZ_SECONDS; a finding fails.
fuzz: fuzz-deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

bench:
	$(MAKE) PRESET=release build
	cmake --build --preset release --target bench

# The web page in Debian's chromium: the pass period with 16 pages, click to lamp, first paint.
bench-web: test-deps
	$(MAKE) PRESET=release build
	cmake --build --preset release --target bench_web

long-run:
	$(MAKE) PRESET=release build
	cmake --build --preset release --target long_run

# Fails on any C++ file that the repository's .clang-format would change.
format-check:
	$(call install-missing,clang-format)
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# Installs only what is missing from the list, so a second run costs one dpkg-query each.
define install-missing
@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install-missing,$(BUILD_PACKAGES))

test-deps: deps
	$(call install-missing,$(TEST_PACKAGES))
	@if ! command -v node >/dev/null || ! command -v npm >/dev/null; then \
	  echo "Installing: $(NODE_PACKAGES)"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $(NODE_PACKAGES); \
	fi
	@[ -d $(MODBUS_NODE_CLIENT)/node_modules/modbus-serial ] || \
	  (set -x; npm ci --prefix $(MODBUS_NODE_CLIENT) --omit=optional --no-audit --no-fund)

fuzz-deps: deps
	$(call install-missing,$(FUZZ_PACKAGES))

package-deps: deps
	$(call install-missing,$(PACKAGE_PACKAGES))

# Installing and packaging use the optimised release build, stripped; make install builds only
# what it installs (the CMake target installable), not the tests and benchmarks. sudo only where
# the prefix (or the folder it will be made in) is not yours, so PREFIX=$$HOME/.local stays yours.
install: deps
	@$(MAKE) --no-print-directory PRESET=release configure
	cmake --build --preset release --target installable
	@$(MAKE) --no-print-directory install-files
	@$(MAKE) --no-print-directory install-udev-rule

# The build that install-files installs, and its account of the folders the install made, so
# that uninstall-files removes those again (once empty) and no folder that was there before.
INSTALL_BUILD ?= build/release
MADE_FOLDERS = $(INSTALL_BUILD)/install_made_folders.txt
# The folders the install will need are learnt from an install into a scratch DESTDIR first.
install-files:
	@p="$(PREFIX)"; while [ ! -e "$$p" ]; do p=$$(dirname "$$p"); done; \
	if [ -w "$$p" ]; then sudo=; else sudo="$(SUDO)"; fi; \
	scratch=$$(mktemp -d); trap 'rm -rf "$$scratch"' EXIT; \
	DESTDIR="$$scratch" cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)" >/dev/null || exit 1; \
	(cd "$$scratch" && find . -mindepth 1 -type d | cut -c2-) | while read -r folder; do \
	  [ -d "$$folder" ] || echo "$$folder"; \
	done >>$(MADE_FOLDERS); \
	sort -u -o $(MADE_FOLDERS) $(MADE_FOLDERS); \
	(set -x; $$sudo cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)" --strip)

# udev reads its rules from /usr/lib/udev/rules.d (where the package puts the bit-bang rule) and
# /etc/udev/rules.d, and nothing under the prefix of make install: a system-wide install puts the
# rule into /etc; an install for your account alone, or on a machine without udev (a container),
# says where it must go instead.
UDEV_RULE := 60-pellamorvint-ftdi.rules
UDEV_RULE_BY_HAND := install -m 644 $(CURDIR)/docs/udev/$(UDEV_RULE) /etc/udev/rules.d/ && udevadm control --reload-rules
install-udev-rule:
	@$(INSTALL_BUILD)/app/pellamorvint --version | grep -q 'FTDI bit-bang' || exit 0; \
	case "$(PREFIX)" in "$$HOME"/*) \
	  echo "For --bitbang on FTDI adapters udev needs the rule $(UDEV_RULE); as root: $(UDEV_RULE_BY_HAND)"; exit 0;; \
	esac; \
	if [ ! -d /etc/udev ]; then \
	  echo "No udev here (/etc/udev is missing): for --bitbang on FTDI adapters, $(CURDIR)/docs/udev/$(UDEV_RULE) goes into /etc/udev/rules.d of the machine that has the adapter"; exit 0; \
	fi; \
	set -x; $(SUDO) install -m 644 docs/udev/$(UDEV_RULE) /etc/udev/rules.d/$(UDEV_RULE); \
	if command -v udevadm >/dev/null; then $(SUDO) udevadm control --reload-rules || true; fi

# Removes what the last `make install` put in place (CMake lists it in install_manifest.txt).
uninstall: uninstall-files
	@if cmp -s docs/udev/$(UDEV_RULE) /etc/udev/rules.d/$(UDEV_RULE); then set -x; $(SUDO) rm -f /etc/udev/rules.d/$(UDEV_RULE); fi

# The files, then the folders the install made, deepest first, each only once it is empty.
uninstall-files:
	@manifest=$(INSTALL_BUILD)/install_manifest.txt; \
	test -s $$manifest || { echo "nothing was installed from $(INSTALL_BUILD)"; exit 1; }; \
	if [ -w "$$(dirname "$$(head -n 1 $$manifest)")" ]; then sudo=; else sudo="$(SUDO)"; fi; \
	(set -x; $$sudo xargs -d '\n' rm -f -- < $$manifest); \
	if [ -s $(MADE_FOLDERS) ]; then \
	  sort -r $(MADE_FOLDERS) | while read -r folder; do \
	    if [ -d "$$folder" ]; then $$sudo rmdir --ignore-fail-on-non-empty -- "$$folder"; fi; \
	  done; \
	  rm -f $(MADE_FOLDERS); \
	fi

# Two packages from the one build: pellamorvint, and pellamorvint-window with the window module
# (cmake/packaging.cmake). A package that lintian finds an error or a warning in fails.
package: package-deps
	$(MAKE) PRESET=release build
	rm -f build/release/pellamorvint*.deb
	cd build/release && cpack -G DEB
	lintian --fail-on error,warning build/release/pellamorvint*.deb
	@ls -l build/release/pellamorvint*.deb

# The README's picture of the screen, made by the program itself: four words, bits 0 and 3 of
# word 1, bit 7 of word 2 and bits 1, 2, 5 and 6 of word 3 set, then passes until the simulated
# analogue input reads 51 (1.00 V) while its TTL input is 1.
SCREENSHOT_KEYS := wwwq03q7q1256{idle 39}
screenshot: program
	$(BUILD)/app/pellamorvint --display=headless '--keys=$(SCREENSHOT_KEYS)' --screenshot=docs/screen.png

clean:
	rm -rf build
