# Front door: `make run` and `make test` set up what is missing, build and go.
#   make run ARGS='--display=headless --keys={idle 3}'   pass options to the program
#   make test PRESET=asan                                  test another build

PRESET ?= dev
ARGS   ?=
BUILD  := build/$(PRESET)

# Debian packages the build needs, and those only the tests need.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config libfreetype-dev fonts-pc libpng-dev \
                  libsdl2-dev libx11-dev libncurses-dev libserialport-dev libgtest-dev libbenchmark-dev
TEST_PACKAGES  := xvfb xdotool imagemagick

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test build configure deps test-deps bench clean

run: build
	$(BUILD)/app/pellamorvint $(ARGS)

test: test-deps build
	ctest --preset $(PRESET)

build: deps configure
	cmake --build --preset $(PRESET)

configure: $(BUILD)/build.ninja

$(BUILD)/build.ninja:
	cmake --preset $(PRESET)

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

clean:
	rm -rf build
