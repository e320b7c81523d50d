# Writes the package's copyright file from its template, with the country
# data's vendor and date taken from the range file's own header, so that the
# file always names the data that the build converted.
#
#   cmake -DRANGES=<range file> -DASN_PACKAGE=<package.json> -DTEMPLATE=<copyright.in> -DOUTPUT=<file>
#         -DCPACK_PACKAGE_CONTACT=... -DVARNOTH_HOMEPAGE=... -P copyright.cmake

# The header: "# Generated: Thu, 25 Jun 2026 04:33:59 GMT", "# Vendor: ...",
# "# License: CC BY-SA 4.0", within the file's first lines.
file(STRINGS "${RANGES}" header REGEX "^#" LIMIT_INPUT 8192)
foreach(line IN LISTS header)
  foreach(key Generated Vendor License)
    if(line MATCHES "^#[ \t]*${key}:[ \t]*(.*[^ \t])")
      set(${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

# The template's licence is the IPFire data's; other data needs another text.
if(NOT License STREQUAL "CC BY-SA 4.0" OR NOT Generated MATCHES " ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${RANGES} does not say that it is CC BY-SA 4.0 data with a \"# Generated:\" date "
                      "(License: \"${License}\", Generated: \"${Generated}\"): "
                      "dist/copyright.in describes only such data")
endif()
set(GEOIP_YEAR ${CMAKE_MATCH_1})
set(GEOIP_GENERATED "${Generated}")
set(GEOIP_VENDOR "${Vendor}")
if(NOT GEOIP_VENDOR)
  set(GEOIP_VENDOR "IPFire Project")
endif()
# The AS data's version and year from its package.json (x.y.YYYYMMDDHH).
if(NOT EXISTS "${ASN_PACKAGE}")
  message(FATAL_ERROR "${ASN_PACKAGE} is missing: run `make deps` (the AS data's package)")
endif()
file(READ "${ASN_PACKAGE}" asn_json)
string(JSON ASN_VERSION GET "${asn_json}" version)
if(NOT ASN_VERSION MATCHES "\\.([0-9][0-9][0-9][0-9])[0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "${ASN_PACKAGE}: the version \"${ASN_VERSION}\" carries no date (x.y.YYYYMMDDHH)")
endif()
set(ASN_YEAR ${CMAKE_MATCH_1})
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
# Dated now even when the text is the same, so that the build sees it done.
file(TOUCH "${OUTPUT}")
