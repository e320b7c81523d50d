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
# libmaxminddb-dev: the header varnoth-cli's .mmdb reader is built against
# (libmaxminddb0 is loaded at run time); libmaxmind-db-writer-perl: the tests
# write .mmdb files. npm, which fetches the AS data, is installed below.
# bash-completion, zsh and fish: the shells whose completions are tested.
# python3: its csv module reads locate's CSV back in the tests.
PACKAGES := cmake make g++ pkg-config python3 \
	qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev \
	fonts-dejavu-core fonts-liberation2 famfamfam-flag-png famfamfam-silk tango-icon-theme \
	libbenchmark-dev time libxcb1-dev xvfb xauth xdotool x11-utils libx11-dev \
	dpkg-dev desktop-file-utils appstream \
	libgeoip-dev geoip-bin geoip-database \
	libcurl4-openssl-dev nlohmann-json3-dev openssl curl \
	libmaxminddb-dev libmaxminddb0 libmaxmind-db-writer-perl \
	bash-completion zsh fish \
	libidn2-dev idn2
# libcurl4-openssl-dev, nlohmann-json3-dev: varnoth-cli rdap's HTTPS (libcurl
# is opened when rdap runs) and JSON; openssl makes its tests' CA and checks
# the fetched tarballs, and curl is its benchmark's reference.
# libidn2-dev: the header whois's and rdap's IDNA conversion is built against
# (libidn2 is opened when a name with non-ASCII letters is converted); idn2:
# the command its tests compare the conversion with.

GEOIP_DEPS := $(abspath $(BUILD_DIR))/deps/tor-geoipdb
GEOIP_RANGES := $(GEOIP_DEPS)/usr/share/tor/geoip
GEOIP6_RANGES := $(GEOIP_DEPS)/usr/share/tor/geoip6

# The AS ranges that GeoIPASNum.dat and GeoIPASNumv6.dat are made from (CC BY
# 4.0: RouteViews and DB-IP), and a current country .mmdb file (CC0) that the
# tests and benchmarks read: npm packages, pinned and checked by their
# integrity hashes.
ASN_PACKAGE := @ip-location-db/asn@2.3.2026061719
ASN_INTEGRITY := sha512-PpqYi7wyEyWwunXBtl+y3Vi403SvNywotWwvmiYCOUtE0SVol/Sf492Ee+eErEznmGapxEQB2SAfrpXuZ9a+vQ==
ASN_DEPS := $(abspath $(BUILD_DIR))/deps/ip-location-db-asn
MMDB_PACKAGE := @ip-location-db/geo-whois-asn-country-mmdb@2.3.2026061719
MMDB_INTEGRITY := sha512-xemBDNQl4mCYDuVbqe3jKGKsVDykZGkfvebhtOh/3VGLadq8vsp7t7ontpMUt3hH7sAGT0eLDyJ99SV+0waxZg==
MMDB_DEPS := $(abspath $(BUILD_DIR))/deps/geo-whois-asn-country-mmdb

# $(call npm_fetch,NAME@VERSION,INTEGRITY,FOLDER): the package's tarball
# fetched with `npm pack` into a temporary folder, its sha512 checked against
# the pinned value before anything is unpacked, then unpacked into FOLDER
# (its files under FOLDER/package/, dated on arrival so that the build
# converts them again). Nothing is installed. Fetched once.
define npm_fetch
	@if [ ! -f $(3)/package/package.json ]; then \
		echo "Fetching $(1)"; \
		rm -rf $(3).tmp && mkdir -p $(3).tmp/root && cd $(3).tmp && \
		npm pack --silent --pack-destination . $(1) >/dev/null && \
		tarball=$$(ls *.tgz) && \
		sum="sha512-$$(openssl dgst -sha512 -binary "$$tarball" | base64 -w0)" && \
		if [ "$$sum" != "$(2)" ]; then \
			echo "$(1): the tarball's integrity is $$sum, not the pinned $(2)" >&2; exit 1; \
		fi && \
		tar -xzf "$$tarball" -C root --no-same-owner --no-same-permissions && \
		find root -type f -exec touch {} + && \
		mv "$$tarball" root/ && rm -rf $(3) && mv root $(3) && \
		cd .. && rm -rf $(3).tmp; \
	fi
endef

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

# Debian's npm package (which brings nodejs) is only
# installed where no npm is there (it conflicts with other nodejs builds).
	@if ! command -v npm >/dev/null; then \
		echo "Installing: npm"; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends npm; \
	fi
	$(call npm_fetch,$(ASN_PACKAGE),$(ASN_INTEGRITY),$(ASN_DEPS))
	$(call npm_fetch,$(MMDB_PACKAGE),$(MMDB_INTEGRITY),$(MMDB_DEPS))

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

package: deps
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DGEOIP_RANGE_FILE=$(GEOIP_RANGES) \
		-DGEOIP6_RANGE_FILE=$(GEOIP6_RANGES) -DASN_RANGE_DIR=$(ASN_DEPS)/package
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
