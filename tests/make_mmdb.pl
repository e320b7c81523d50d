#!/usr/bin/perl
# Writes a small MaxMind DB file for tst_cli_asn with Debian's
# libmaxmind-db-writer-perl:
#
#   make_mmdb.pl KIND OUTPUT
#
# KIND: geolite (country.iso_code and names.en, AS fields, IPv6 tree),
# iplocation (country_code only, IPv4 tree), asn (AS fields only, IPv6 tree),
# city (a city name only, IPv6 tree).
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my ($kind, $output) = @ARGV;
die "usage: make_mmdb.pl KIND OUTPUT\n" unless defined $output;

my %types = (
    country => 'map', iso_code => 'utf8_string', names => 'map', en => 'utf8_string',
    country_code => 'utf8_string', city => 'map',
    autonomous_system_number => 'uint32', autonomous_system_organization => 'utf8_string',
);
my $ipv6 = $kind ne 'iplocation';
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version => $ipv6 ? 6 : 4,
    record_size => 24,
    database_type => "Varnoth-Test-$kind",
    languages => ['en'],
    description => { en => "varnoth test file ($kind)" },
    map_key_type_callback => sub { $types{ $_[0] } },
    remove_reserved_networks => 0,
    merge_strategy => 'none',
);

my @networks;
if ($kind eq 'geolite') {
    @networks = (
        ['8.8.8.0/24', { country => { iso_code => 'US', names => { en => 'United States of America' } },
                         autonomous_system_number => 15169, autonomous_system_organization => 'Google LLC' }],
        ['193.0.0.0/21', { country => { iso_code => 'NL', names => { en => 'Netherlands' } } }],
        ['2001:67c:2e8::/48', { country => { iso_code => 'NL', names => { en => 'Netherlands' } },
                                autonomous_system_number => 3333, autonomous_system_organization => "R\x{e9}seaux IP Europ\x{e9}ens" }],
    );
} elsif ($kind eq 'iplocation') {
    @networks = (
        ['8.8.8.0/24', { country_code => 'US' }],
        ['1.0.0.0/24', { country_code => 'AU' }],
    );
} elsif ($kind eq 'asn') {
    @networks = (
        ['8.8.8.0/24', { autonomous_system_number => 15169, autonomous_system_organization => 'Google LLC' }],
        ['1.1.1.0/24', { autonomous_system_number => 13335, autonomous_system_organization => 'Cloudflare, Inc.' }],
        ['2001:4860::/32', { autonomous_system_number => 15169, autonomous_system_organization => 'Google LLC' }],
        ['2a00::/16', { autonomous_system_number => 64512 }],
    );
} elsif ($kind eq 'city') {
    @networks = (['8.8.8.0/24', { city => { names => { en => 'Mountain View' } } }]);
} else {
    die "make_mmdb.pl: unknown kind $kind\n";
}
for my $network (@networks) {
    my ($prefix, $data) = @$network;
    # IPv4 networks of an IPv6 tree go under ::/96, where readers look them up.
    $prefix = "::$prefix" if $ipv6 && $prefix !~ /:/;
    $prefix =~ s{/(\d+)$}{'/' . ($1 + 96)}e if $ipv6 && $network->[0] !~ /:/;
    $tree->insert_network($prefix, $data);
}
open my $file, '>:raw', $output or die "make_mmdb.pl: cannot write $output: $!\n";
$tree->write_tree($file);
close $file or die "make_mmdb.pl: cannot write $output: $!\n";
