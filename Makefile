# make run  : install what is missing, build, start Varnoth on its bundled database
# make test : install what is missing, build, run every test
# make package : install what is missing, build what ships, make the Debian package in $(PACKAGE_DIR)
BUILD_DIR ?= build
# The package's build: only what ships, in a folder of its own, so that it
# never reconfigures the tests' build.
PACKAGE_DIR ?= build-package
JOBS ?= $(shell nproc)

# libgeoip-dev, geoip-bin and geoip-database: the GeoIP legacy library, tools
# and data that varnoth-cli's tests and benchmark compare it with.
# bash-completion, zsh and fish: the shells whose completions are tested.
PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev \
	fonts-dejavu-core fonts-liberation2 famfamfam-flag-png famfamfam-silk tango-icon-theme \
	libbenchmark-dev libxcb1-dev xvfb xauth xdotool x11-utils libx11-dev \
	dpkg-dev desktop-file-utils appstream \
	libgeoip-dev geoip-bin geoip-database \
	bash-completion zsh fish

GEOIP_DEPS := $(abspath $(BUILD_DIR))/deps/tor-geoipdb
GEOIP_RANGES := $(GEOIP_DEPS)/usr/share/tor/geoip
GEOIP6_RANGES := $(GEOIP_DEPS)/usr/share/tor/geoip6

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: run test build package deps clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
# The country ranges for the country databases: tor-geoipdb unpacked into the
# build tree, not installed (it would pull in the tor daemon). Fetched once;
# fresh package lists are only asked for when the download fails. The files
# are dated on arrival, so that the build converts them again and notices that
# they are there.
	@if [ ! -f $(GEOIP_RANGES) ]; then \
		echo "Fetching the country ranges (tor-geoipdb)"; \
		rm -rf $(GEOIP_DEPS).tmp && mkdir -p $(GEOIP_DEPS).tmp && cd $(GEOIP_DEPS).tmp && \
		{ apt-get download tor-geoipdb 2>/dev/null || \
			{ $(SUDO) apt-get update -qq && apt-get download tor-geoipdb; }; } && \
		dpkg-deb -x tor-geoipdb_*.deb root && touch root/usr/share/tor/geoip root/usr/share/tor/geoip6 && \
		rm -rf $(GEOIP_DEPS) && mv root $(GEOIP_DEPS) && mv tor-geoipdb_*.deb $(GEOIP_DEPS)/ && \
		cd .. && rm -rf $(GEOIP_DEPS).tmp; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

package: deps
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DGEOIP_RANGE_FILE=$(GEOIP_RANGES) \
		-DGEOIP6_RANGE_FILE=$(GEOIP6_RANGES)
# cpack gives the .deb's own members the modes of its temporary files, so the
# umask is set: two builds give the same bytes.
	umask 022 && cmake --build $(PACKAGE_DIR) -j $(JOBS) --target package

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found: starting Varnoth on a virtual display (Xvfb)."; \
		xvfb-run -a $(BUILD_DIR)/bin/varnoth; \
	else \
		$(BUILD_DIR)/bin/varnoth; \
	fi

clean:
	rm -rf $(BUILD_DIR) $(PACKAGE_DIR)
