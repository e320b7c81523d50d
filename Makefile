# make run  : install what is missing, build, start Varnoth on its bundled database
# make test : install what is missing, build, run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev \
	fonts-dejavu-core geoip-database famfamfam-flag-png famfamfam-silk tango-icon-theme \
	libbenchmark-dev libxcb1-dev xvfb xauth xdotool

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: run test build deps clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found: starting Varnoth on a virtual display (Xvfb)."; \
		xvfb-run -a $(BUILD_DIR)/bin/varnoth; \
	else \
		$(BUILD_DIR)/bin/varnoth; \
	fi

clean:
	rm -rf $(BUILD_DIR)
