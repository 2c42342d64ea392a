# SPDX-License-Identifier: Apache-2.0
# host.rb: seals and opens passwords through libRAZoDaRuvi.so.1 with Fiddle,
# Ruby's own FFI, opens texts the checked way (docs/hosts.md), and checks the
# results against KNOWN_FILE, each failure, and calls from threads.
#
#   ruby host.rb KNOWN_FILE
#
# KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
# sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked
# open must refuse so); the tests write it for the tests' seed. dlload is
# given the runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks
# for on the system's library path; libRAZoDaRuvi.so exists only in a
# development install. Against the build tree's test copy, from the project's
# root:
#
#   LD_LIBRARY_PATH=build/tests/hosts/lib ruby examples/hosts/ruby/host.rb known.txt
#
# LD_LIBRARY_PATH stands in for the system's library path; with an installed
# library no variable is needed. On Windows the name is RAZoDaRuvi.dll; for
# the 32-bit DLL built with the stdcall convention, declare each function
# with "__stdcall" before its name.
require 'fiddle'
require 'fiddle/import'

module Vudov
  extend Fiddle::Importer
  dlload Gem.win_platform? ? 'RAZoDaRuvi.dll' : 'libRAZoDaRuvi.so.1'
  # The result is C's one-byte bool. Fiddle has no bool: it comes back as the
  # Integer 0 or 1, and 0 is true in Ruby, so compare it with 0.
  extern 'unsigned char VUDOV_Encrypt(const char *password, char *out, int outSize)'
  extern 'unsigned char VUDOV_Decrypt(const char *sealed, char *out, int outSize)'
end

module Razodaruvi
  SEALED_BUFFER_SIZE = 51 # VUDOV_SEALED_BUFFER_SIZE
  OPENED_BUFFER_SIZE = 129 # VUDOV_OPENED_BUFFER_SIZE
  SEALED_FORM = %r{\A!@#\$%\^(?:[A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)\z}.freeze
  CONTROL = /[\u0000-\u0008\u000a-\u001f\u007f-\u009f]/.freeze

  # The bytes C reads, with their terminator: a binary String as it is, any
  # other as UTF-8 (not the locale's encoding). nil for a zero byte inside,
  # which would end the C string early, or for text not convertible to UTF-8.
  def self.c_string(input)
    bytes = input.encoding == Encoding::BINARY ? input : input.encode(Encoding::UTF_8)
    bytes.b.include?("\0") ? nil : "#{bytes.b}\0"
  rescue EncodingError
    nil
  end

  # Calls function on input and an out of size bytes in C memory: a Ruby
  # String as out would be written in place, and Ruby may share its bytes
  # with other strings. Returns the bytes up to the first zero, or nil.
  def self.call(function, input, size)
    input = c_string(input)
    return nil if input.nil?

    out = Fiddle::Pointer.malloc(size, Fiddle::RUBY_FREE)
    out[0, size] = "\0" * size
    Vudov.public_send(function, input, out, size) != 0 ? out.to_s : nil
  end

  # The sealed text of password (1 to 18 bytes), or nil.
  def self.seal(password)
    call(:VUDOV_Encrypt, password, SEALED_BUFFER_SIZE)
  end

  # The password bytes (a binary String) that sealed holds, or nil. Tolerant,
  # as the library is: use open_checked where the passwords are text.
  def self.open(sealed)
    call(:VUDOV_Decrypt, sealed, OPENED_BUFFER_SIZE)&.b
  end

  # [:ok, password] (a UTF-8 String) for a text sealed under this library's
  # seed, as far as can be told; [:malformed, nil] for one not in the form
  # sealing gives; [:foreign, nil] for one in that form that opens to
  # something that is not text or does not seal back to it.
  def self.open_checked(sealed)
    # \A and \z: ^ and $ would match at any line of the String.
    return [:malformed, nil] unless sealed.is_a?(String) && sealed.b.match?(SEALED_FORM)

    bytes = open(sealed)
    password = bytes&.dup&.force_encoding(Encoding::UTF_8)
    if password.nil? || password.empty? || !password.valid_encoding? ||
       password.match?(CONTROL) || seal(bytes) != sealed.b
      return [:foreign, nil]
    end

    [:ok, password]
  end
end

$checks = 0
$failed = 0
def check(ok, what)
  $checks += 1
  return if ok

  $failed += 1
  warn "FAILED: #{what}"
end

# Each passes through Ruby's own Strings (this file is UTF-8): the library
# gets their UTF-8 bytes whatever the locale says.
PASSWORDS = ['hunter22', 'p@ss w0rd!', 'Tr0ub4dor&3 horse!', 'pässwörd', '密码密码'].freeze

abort 'usage: ruby host.rb KNOWN_FILE' unless ARGV.size == 1
known = {} # password hex -> sealed text
refused = []
File.binread(ARGV[0]).each_line(chomp: true) do |line|
  word, rest = line.split(' ', 2)
  if %w[malformed foreign].include?(word)
    refused << [word.to_sym, rest]
  elsif word&.match?(/\A(?:\h\h)+\z/) && rest
    known[word] = rest
  end
end

known.each do |hex, sealed|
  password = [hex].pack('H*')
  check(Razodaruvi.seal(password) == sealed, "seal #{hex}: got #{Razodaruvi.seal(password).inspect}")
  check(Razodaruvi.open(sealed) == password, "open #{sealed}: got #{Razodaruvi.open(sealed).inspect}")
  status, opened = Razodaruvi.open_checked(sealed)
  check(status == :ok && opened.b == password, "open_checked #{sealed}: got #{status}")
end
PASSWORDS.each do |password|
  sealed = known[password.unpack1('H*')]
  check(!sealed.nil? && Razodaruvi.seal(password) == sealed, "seal #{password}: got #{Razodaruvi.seal(password).inspect}")
  status, opened = Razodaruvi.open_checked(sealed)
  check(status == :ok && opened == password, "open_checked #{sealed}: got #{status} #{opened.inspect}")
end
hunter22 = known['hunter22'.unpack1('H*')].to_s
check(Razodaruvi.open_checked("#{hunter22}\n").first == :malformed, 'open_checked with a line ending')
refused.each do |want, text|
  check(Razodaruvi.open_checked(text).first == want, "open_checked #{text}: got #{Razodaruvi.open_checked(text).first}")
end
check(refused.size >= 7, "#{ARGV[0]} holds #{refused.size} texts to refuse")

# Each failure returns 0 and leaves out as it was ('x' throughout). In Ruby
# the 0 itself is true: only the comparison with 0 tells failure.
failures = [
  ['seal NULL', :VUDOV_Encrypt, nil, Razodaruvi::SEALED_BUFFER_SIZE],
  ['seal into 0 bytes', :VUDOV_Encrypt, "hunter22\0", 0],
  ['seal into -1 bytes', :VUDOV_Encrypt, "hunter22\0", -1],
  ['seal an empty password', :VUDOV_Encrypt, "\0", Razodaruvi::SEALED_BUFFER_SIZE],
  ['seal 19 bytes', :VUDOV_Encrypt, "0123456789abcdefghi\0", Razodaruvi::SEALED_BUFFER_SIZE],
  ['seal 8 bytes into 30 (needs 31)', :VUDOV_Encrypt, "hunter22\0", 30],
  ['open NULL', :VUDOV_Decrypt, nil, Razodaruvi::OPENED_BUFFER_SIZE],
  ['open into 0 bytes', :VUDOV_Decrypt, "#{hunter22}\0", 0],
  ['open into -1 bytes', :VUDOV_Decrypt, "#{hunter22}\0", -1],
  ['open a wrong tag', :VUDOV_Decrypt, "!@#$%&#{hunter22[6..]}\0", Razodaruvi::OPENED_BUFFER_SIZE],
  ['open a text shorter than the tag', :VUDOV_Decrypt, "!@\#$\0", Razodaruvi::OPENED_BUFFER_SIZE],
  ['open a body too long', :VUDOV_Decrypt, "!@#$%^#{'A' * 200}\0", Razodaruvi::OPENED_BUFFER_SIZE],
  ['open hunter22 into 8 (needs 9)', :VUDOV_Decrypt, "#{hunter22}\0", 8]
]
failures.each do |what, function, input, size|
  out = Fiddle::Pointer.malloc(Razodaruvi::OPENED_BUFFER_SIZE, Fiddle::RUBY_FREE)
  out[0, Razodaruvi::OPENED_BUFFER_SIZE] = 'x' * Razodaruvi::OPENED_BUFFER_SIZE
  result = Vudov.public_send(function, input, out, size)
  check(result.zero? && out[0, Razodaruvi::OPENED_BUFFER_SIZE] == 'x' * Razodaruvi::OPENED_BUFFER_SIZE, "#{what}: returned #{result}")
end
check(Vudov.VUDOV_Encrypt("hunter22\0", nil, Razodaruvi::SEALED_BUFFER_SIZE).zero?, 'seal into NULL')
check(Vudov.VUDOV_Decrypt("#{hunter22}\0", nil, Razodaruvi::OPENED_BUFFER_SIZE).zero?, 'open into NULL')
out = Fiddle::Pointer.malloc(9, Fiddle::RUBY_FREE)
out[0, 9] = 'x' * 9
result = Vudov.VUDOV_Decrypt("#{hunter22}\0", out, 9)
check(result != 0 && out[0, 9] == "hunter22\0", "open hunter22 into 9: returned #{result}, out #{out[0, 9].inspect}")

# Threads: Fiddle lets go of Ruby's lock during each call, so they run at once.
threads = Array.new(8) do
  Thread.new do
    wrong = 0
    50.times do
      PASSWORDS.each do |password|
        sealed = known[password.unpack1('H*')]
        wrong += 1 unless Razodaruvi.seal(password) == sealed && Razodaruvi.open_checked(sealed) == [:ok, password]
      end
    end
    wrong
  end
end
wrong = threads.map(&:value)
check(wrong.all?(&:zero?), "calls from threads: wrong per thread #{wrong}")

if $failed.positive?
  warn "ruby host: #{$failed} of #{$checks} checks failed"
  exit 1
end
puts "ruby host: #{$checks} checks passed"
