# Front door: `make run` and `make test` set up what is missing, build and go.
#   make run ARGS='--display=headless --keys={idle 3}'   pass options to the program
#   make test PRESET=asan                                  test another build
#   make fuzz FUZZ_SECONDS=1800                            run each fuzz target longer

PRESET ?= dev
ARGS   ?=
BUILD  := build/$(PRESET)

# Debian packages the build needs, and those only the tests need.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config libfreetype-dev fonts-pc libpng-dev \
                  libsdl2-dev libncurses-dev libserialport-dev libgtest-dev libbenchmark-dev
TEST_PACKAGES  :=
# The fuzz targets need clang with its libFuzzer and sanitizer runtimes. Clang 16: clang 14
# lacks the builtin that libstdc++ 12's std::source_location needs.
FUZZ_PACKAGES  := clang-16 libclang-rt-16-dev
FUZZ_SECONDS   ?= 60

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test build configure deps test-deps fuzz fuzz-deps bench clean

run: build
	$(BUILD)/app/pellamorvint $(ARGS)

test: test-deps build
	ctest --preset $(PRESET)

build: deps configure
	cmake --build --preset $(PRESET)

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

# Installs only what is missing, so a second run costs one dpkg-query.
deps:
	@missing=$$(for p in $(BUILD_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

test-deps: deps
	@missing=$$(for p in $(TEST_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

fuzz-deps: deps
	@missing=$$(for p in $(FUZZ_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

clean:
	rm -rf build
