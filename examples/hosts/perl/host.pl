#!/usr/bin/perl
# SPDX-License-Identifier: Apache-2.0
# host.pl: seals and opens passwords through libRAZoDaRuvi.so.1 with
# FFI::Platypus (Debian: libffi-platypus-perl), opens texts the checked way
# (docs/hosts.md), and checks the results against KNOWN_FILE and each failure.
#
#   perl host.pl KNOWN_FILE
#
# KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
# sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked
# open must refuse so); the tests write it for the tests' seed. $ffi->lib is given the
# runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for on the
# system's library path; FFI::CheckLib's find_lib looks for libRAZoDaRuvi.so,
# which only a development install has. Against the build tree's test copy,
# from the project's root:
#
#   LD_LIBRARY_PATH=build/tests/hosts/lib \
#       perl examples/hosts/perl/host.pl known.txt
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
# Tolerant, as the library is: use open_checked where the passwords are text.
sub open_sealed { return call_to_string(\&VUDOV_Decrypt, $_[0], OPENED_BUFFER_SIZE) }

# \z, not $: $ also matches before a line ending at the end.
my $SEALED_FORM = qr{\A!@#\$%\^(?:[A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)\z};
# UTF-8 text, as bytes: well-formed UTF-8 without surrogates or code points
# past U+10FFFF, and no control character but tab. Encode's strict 'UTF-8'
# would refuse noncharacters (U+FFFF) as well, and its 'utf8' lets through
# surrogates, so the bytes are matched here, and decoded only then.
my $TEXT = qr{\A(?:[\x09\x20-\x7e]|\xc2[\xa0-\xbf]|[\xc3-\xdf][\x80-\xbf]
                |\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]
                |\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2})+\z}x;

# open_checked returns ('ok', $text) for a text sealed under this library's
# seed, as far as can be told, with the password as Perl text; ('malformed')
# for one not in the form sealing gives; ('foreign') for one in that form that
# opens to something that is not UTF-8 text or does not seal back to it.
sub open_checked {
  my ($sealed) = @_;
  return ('malformed') unless defined $sealed && $sealed =~ $SEALED_FORM;
  my $bytes = open_sealed($sealed);
  return ('foreign') unless defined $bytes && $bytes =~ $TEXT && (seal($bytes) // '') eq $sealed;
  return ('ok', decode('utf8', $bytes));
}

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

# With use utf8, these literals are Perl text; encode('UTF-8', ...) gives the
# bytes the library takes, whatever the locale says.
my @passwords = ('hunter22', 'p@ss w0rd!', 'Tr0ub4dor&3 horse!', 'pässwörd', '密码密码');

die "usage: perl host.pl KNOWN_FILE\n" unless @ARGV == 1;
my $file = $ARGV[0];
open(my $lines, '<:raw', $file) or die "$file: $!\n";
my (%known, @hexes, @refused);    # password hex -> sealed text; its keys; [status, text]
while (my $line = <$lines>) {
  chomp $line;
  my ($word, $rest) = split / /, $line, 2;
  next unless defined $rest;
  if ($word eq 'malformed' || $word eq 'foreign') {
    push @refused, [$word, $rest];
  } elsif ($word =~ /\A(?:[0-9a-f]{2})+\z/) {
    $known{$word} = $rest;
    push @hexes, $word;
  }
}
close($lines);

for my $hex (@hexes) {
  my ($password, $sealed_text) = (pack('H*', $hex), $known{$hex});
  my $sealed = seal($password);
  check(defined $sealed && $sealed eq $sealed_text, "seal $hex: got " . show($sealed));
  my $opened = open_sealed($sealed_text);
  check(defined $opened && $opened eq $password, "open $sealed_text: got " . show($opened));
  my ($status, $text) = open_checked($sealed_text);
  check($status eq 'ok' && encode('UTF-8', $text) eq $password, "open_checked $sealed_text: got $status");
}
for my $password (@passwords) {
  my $sealed_text = $known{unpack('H*', encode('UTF-8', $password))};
  my $sealed = seal(encode('UTF-8', $password));
  check(defined $sealed_text && defined $sealed && $sealed eq $sealed_text, "seal $password: got " . show($sealed));
  my ($status, $text) = open_checked($sealed_text);
  check($status eq 'ok' && $text eq $password, "open_checked " . show($sealed_text) . ": got $status");
}
my $hunter22 = $known{unpack('H*', 'hunter22')} // '';
check((open_checked("$hunter22\n"))[0] eq 'malformed', 'open_checked with a line ending');
for my $r (@refused) {
  my ($want, $text) = @$r;
  my ($got) = open_checked($text);
  check($got eq $want, "open_checked $text: got $got");
}
check(@refused >= 7, "$file holds " . scalar(@refused) . " texts to refuse");

# Each failure returns false and leaves out as it was ('x' throughout); undef
# goes as NULL, and a NULL out can only be seen to fail.
my $wrong_tag = '!@#$%&' . substr($hunter22, 6);
my @failures = (
  ['seal NULL',                        \&VUDOV_Encrypt, undef,                 SEALED_BUFFER_SIZE],
  ['seal into 0 bytes',                \&VUDOV_Encrypt, 'hunter22',            0],
  ['seal into -1 bytes',               \&VUDOV_Encrypt, 'hunter22',            -1],
  ['seal an empty password',           \&VUDOV_Encrypt, '',                    SEALED_BUFFER_SIZE],
  ['seal 19 bytes',                    \&VUDOV_Encrypt, '0123456789abcdefghi', SEALED_BUFFER_SIZE],
  ['seal 8 bytes into 30 (needs 31)',  \&VUDOV_Encrypt, 'hunter22',            30],
  ['open NULL',                        \&VUDOV_Decrypt, undef,                 OPENED_BUFFER_SIZE],
  ['open into 0 bytes',                \&VUDOV_Decrypt, $hunter22,             0],
  ['open into -1 bytes',               \&VUDOV_Decrypt, $hunter22,             -1],
  ['open a wrong tag',                 \&VUDOV_Decrypt, $wrong_tag,            OPENED_BUFFER_SIZE],
  ['open a text shorter than the tag', \&VUDOV_Decrypt, '!@#$',                OPENED_BUFFER_SIZE],
  ['open a body too long',             \&VUDOV_Decrypt, '!@#$%^' . 'A' x 200,  OPENED_BUFFER_SIZE],
  ['open hunter22 into 8 (needs 9)',   \&VUDOV_Decrypt, $hunter22,             8],
);
for my $failure (@failures) {
  my ($what, $function, $input, $size) = @$failure;
  my $out = malloc(OPENED_BUFFER_SIZE);
  memset($out, ord 'x', OPENED_BUFFER_SIZE);
  my $ok = $function->($input, $out, $size);
  my $bytes = buffer_to_scalar($out, OPENED_BUFFER_SIZE);
  free($out);
  check(!$ok && $bytes eq 'x' x OPENED_BUFFER_SIZE, "$what: returned $ok, out " . show($bytes));
}
check(!VUDOV_Encrypt('hunter22', undef, SEALED_BUFFER_SIZE), 'seal into NULL');
check(!VUDOV_Decrypt($hunter22, undef, OPENED_BUFFER_SIZE), 'open into NULL');
my ($ok, $out) = call_with_buffer(\&VUDOV_Decrypt, $hunter22, 9, 'x');
check($ok && $out eq "hunter22\0", "open hunter22 into 9: returned $ok, out " . show($out));

# Perl's threads are left out: perl itself advises against them.
if ($failed) {
  print STDERR "perl host: $failed of $checks checks failed\n";
  exit 1;
}
print "perl host: $checks checks passed\n";
exit 0;
