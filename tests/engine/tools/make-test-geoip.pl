#!/usr/bin/perl
# Writes a tiny GeoIP database (city edition layout) for the location tests.
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my %types = (
    country            => 'map',
    registered_country => 'map',
    city               => 'map',
    subdivisions       => ['array', 'map'],
    names              => 'map',
    en                 => 'utf8_string',
    de                 => 'utf8_string',
    iso_code           => 'utf8_string',
);
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version               => 6,
    record_size              => 24,
    database_type            => 'Vardun-Test-City',
    languages                => ['en'],
    description              => { en => 'Vardun test locations' },
    remove_reserved_networks => 0,
    map_key_type_callback    => sub { $types{ $_[0] } },
);
$tree->insert_network('127.0.0.0/8', {
    country      => { names => { en => 'Germany', de => 'Deutschland' }, iso_code => 'DE' },
    subdivisions => [ { names => { en => 'Land Berlin' } } ],
    city         => { names => { en => 'Berlin' } },
});
$tree->insert_network('198.51.100.0/24', { country => { names => { en => 'Japan' }, iso_code => 'JP' } });
$tree->insert_network('2001:db8::/32', { registered_country => { names => { en => 'France' }, iso_code => 'FR' } });
# A country whose code has no flag of its own.
$tree->insert_network('192.0.2.0/24', { country => { names => { en => 'Kosovo' }, iso_code => 'XK' } });
$tree->insert_network('203.0.113.0/24', { city => { names => { en => 'Nowhere' } } });
open(my $fh, '>:raw', $ARGV[0]) or die "cannot write $ARGV[0]: $!";
$tree->write_tree($fh);
close($fh) or die "cannot write $ARGV[0]: $!";
