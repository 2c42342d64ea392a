#!/usr/bin/perl
# host.pl: seals and opens the known passwords through libRAZoDaRuvi.so.1 with
# FFI::Platypus (Debian: libffi-platypus-perl), and checks that each failure
# reads as one.
#
#   perl host.pl KAT_FILE
#
# KAT_FILE holds lines "HEX SEALED" for the seed the library was built with
# (tests/data/sealed_kat.txt, for the tests' seed). $ffi->lib is given the
# runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for on the
# system's library path; FFI::CheckLib's find_lib looks for libRAZoDaRuvi.so,
# which only a development install has. Against the build tree's test copy,
# from the project's root:
#
#   LD_LIBRARY_PATH=build/tests/hosts/lib \
#       perl examples/hosts/perl/host.pl tests/data/sealed_kat.txt
#
# LD_LIBRARY_PATH stands in for the system's library path here (the test does
# the same); with an installed library no variable is needed. On 32-bit
# Windows, cdecl is the default ABI; for RAZoDaRuvi.dll built with stdcall,
# call $ffi->abi('stdcall') before the attach lines.
use strict;
use warnings;
use utf8;
use Encode qw(encode decode);
use FFI::Platypus 2.00;
use FFI::Platypus::Buffer qw(buffer_to_scalar);
use FFI::Platypus::Memory qw(malloc free memset);

# 'bool' is C's one-byte bool (Platypus maps it to uint8); it returns 1 or 0.
my $ffi = FFI::Platypus->new(api => 2);
$ffi->lib('libRAZoDaRuvi.so.1');
$ffi->attach(VUDOV_Encrypt => ['string', 'opaque', 'int'] => 'bool');
$ffi->attach(VUDOV_Decrypt => ['string', 'opaque', 'int'] => 'bool');

use constant SEALED_BUFFER_SIZE => 51;     # VUDOV_SEALED_BUFFER_SIZE
use constant OPENED_BUFFER_SIZE => 129;    # VUDOV_OPENED_BUFFER_SIZE

# Calls $function on the bytes $input with an out buffer of $size bytes, each
# $fill, and returns the result and the buffer's bytes. out is C memory: a
# Perl scalar passed as 'string' hands C its own buffer, which perl may share
# with another scalar (copy on write), and C's writes would land in both.
sub call_with_buffer {
  my ($function, $input, $size, $fill) = @_;
  my $out = malloc($size);
  memset($out, ord $fill, $size);
  my $ok = $function->($input, $out, $size);
  my $bytes = buffer_to_scalar($out, $size);
  free($out);
  return ($ok, $bytes);
}

# Bytes go to C as a 'string', with a zero after them. Text must be encoded
# first: Encode::encode('UTF-8', $text). A zero byte inside is refused.
sub call_to_string {
  my ($function, $input, $size) = @_;
  utf8::downgrade($input, 1)
    or die "not bytes: encode text with Encode::encode('UTF-8', ...)\n";
  return undef if index($input, "\0") >= 0;
  my ($ok, $bytes) = call_with_buffer($function, $input, $size, "\0");
  return $ok ? substr($bytes, 0, index($bytes, "\0")) : undef;    # up to the first zero
}

# seal returns the sealed text of the bytes $password (1 to 18), or undef.
sub seal { return call_to_string(\&VUDOV_Encrypt, $_[0], SEALED_BUFFER_SIZE) }

# open_sealed returns the password bytes that $sealed holds, or undef.
sub open_sealed { return call_to_string(\&VUDOV_Decrypt, $_[0], OPENED_BUFFER_SIZE) }

binmode STDERR, ':encoding(UTF-8)';
my ($checks, $failed) = (0, 0);
sub check {
  my ($ok, $what) = @_;
  $checks++;
  return if $ok;
  $failed++;
  print STDERR "FAILED: $what\n";
}

# $bytes with bytes outside printable ASCII written as \xHH, or "undef".
sub show {
  my ($bytes) = @_;
  return 'undef' unless defined $bytes;
  (my $shown = $bytes) =~ s/([^\x20-\x7e])/sprintf('\\x%02x', ord $1)/ge;
  return "\"$shown\"";
}

die "usage: perl host.pl KAT_FILE\n" unless @ARGV == 1;
my $kat = $ARGV[0];
open(my $lines, '<:raw', $kat) or die "$kat: $!\n";
my %known;    # password hex -> sealed text
while (my $line = <$lines>) {
  next if $line !~ /\S/ || $line =~ /^\s*#/;
  my ($hex, $sealed_text) = $line =~ /^\s*((?:[0-9a-fA-F]{2})+)\s+(\S+)\s*$/;
  unless (defined $hex) {
    check(0, "$kat:$.: not a line HEX SEALED: " . show($line));
    next;
  }
  my $password = pack('H*', $hex);
  my $sealed = seal($password);
  check(defined $sealed && $sealed eq $sealed_text, "seal $hex: got " . show($sealed));
  my $opened = open_sealed($sealed_text);
  check(defined $opened && $opened eq $password, "open $sealed_text: got " . show($opened));
  $known{$hex} = $sealed_text;
}
close($lines);
my $hunter2 = $known{'68756e74657232'} // '';
my $secret  = $known{'e5af86e7a081'}   // '';
check($hunter2 ne '' && $secret ne '', "$kat lacks the rows for hunter2 and 密码");

# Through Perl's own strings: with use utf8, '密码' is two characters; encode
# makes them the UTF-8 bytes e5af86e7a081 and decode makes the text again.
my $sealed = seal(encode('UTF-8', '密码'));
check(defined $sealed && $sealed eq $secret, 'seal 密码: got ' . show($sealed));
my $opened = open_sealed($secret);
check(defined $opened && decode('UTF-8', $opened) eq '密码', 'open 密码: got ' . show($opened));

# Each failure returns false and leaves out as it was ('x' throughout).
my $wrong_tag = $hunter2;    # the tag's last character changed
substr($wrong_tag, 0, 6, '!@#$%&') if length $wrong_tag >= 6;
my @failures = (
  ['seal an empty password',           \&VUDOV_Encrypt, '',                    SEALED_BUFFER_SIZE],
  ['seal 19 bytes',                    \&VUDOV_Encrypt, '0123456789abcdefghi', SEALED_BUFFER_SIZE],
  ['seal 8 bytes into 30 (needs 31)',  \&VUDOV_Encrypt, 'passw0rd',            30],
  ['open a wrong tag',                 \&VUDOV_Decrypt, $wrong_tag,            OPENED_BUFFER_SIZE],
  ['open a text shorter than the tag', \&VUDOV_Decrypt, '!@#$',                OPENED_BUFFER_SIZE],
  ['open hunter2 into 7 (needs 8)',    \&VUDOV_Decrypt, $hunter2,              7],
);
for my $failure (@failures) {
  my ($what, $function, $input, $size) = @$failure;
  my ($ok, $out) = call_with_buffer($function, $input, $size, 'x');
  check(!$ok && $out eq 'x' x $size, "$what: returned $ok, out " . show($out));
}
my ($ok, $out) = call_with_buffer(\&VUDOV_Decrypt, $hunter2, 8, 'x');
check($ok && $out eq "hunter2\0", "open hunter2 into 8: returned $ok, out " . show($out));

if ($failed) {
  print STDERR "perl host: $failed of $checks checks failed\n";
  exit 1;
}
print "perl host: $checks checks passed\n";
exit 0;
