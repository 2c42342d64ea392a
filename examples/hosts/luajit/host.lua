-- SPDX-License-Identifier: Apache-2.0
-- host.lua: seals and opens passwords through libRAZoDaRuvi.so.1 with
-- LuaJIT's ffi, opens texts the checked way (docs/hosts.md), and checks the
-- results against KNOWN_FILE and each failure.
--
--   luajit host.lua KNOWN_FILE
--
-- KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
-- sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked
-- open must refuse so); the tests write it for the tests' seed. ffi.load is given the
-- runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for on the
-- system's library path; ffi.load("RAZoDaRuvi") would look for
-- libRAZoDaRuvi.so, which only a development install has. Against the build
-- tree's test copy, from the project's root:
--
--   LD_LIBRARY_PATH=build/tests/hosts/lib \
--       luajit examples/hosts/luajit/host.lua known.txt
--
-- LD_LIBRARY_PATH stands in for the system's library path here (the test does
-- the same); with an installed library no variable is needed. On 32-bit
-- Windows, cdecl is the default; for RAZoDaRuvi.dll built with stdcall,
-- declare each function "bool __stdcall VUDOV_...(...)".
local ffi = require("ffi")

-- bool is C's one-byte bool; LuaJIT returns it as a Lua boolean. (Declared
-- int, a failure would come back as the number 0, which Lua counts as true.)
ffi.cdef[[
bool VUDOV_Encrypt(const char* password, char* out, int outSize);
bool VUDOV_Decrypt(const char* sealed, char* out, int outSize);
]]
local razodaruvi = ffi.load("libRAZoDaRuvi.so.1")

local SEALED_BUFFER_SIZE = 51  -- VUDOV_SEALED_BUFFER_SIZE
local OPENED_BUFFER_SIZE = 129 -- VUDOV_OPENED_BUFFER_SIZE

-- A Lua string is bytes and goes to C as they are, with a zero after them:
-- text must already be UTF-8 (a literal in this UTF-8 file is). A zero byte
-- inside would end the C string early, so it is refused.
local function call(fn, input, size)
  if input:find("\0", 1, true) then return nil end
  local out = ffi.new("char[?]", size) -- zero-filled
  if not fn(input, out, size) then return nil end
  return ffi.string(out) -- up to the first zero byte
end

-- seal returns the sealed text of password (1 to 18 bytes), or nil.
local function seal(password)
  return call(razodaruvi.VUDOV_Encrypt, password, SEALED_BUFFER_SIZE)
end

-- open returns the password bytes that sealed holds, or nil. Tolerant, as
-- the library is: use open_checked where the passwords are text.
local function open(sealed)
  return call(razodaruvi.VUDOV_Decrypt, sealed, OPENED_BUFFER_SIZE)
end

-- The form sealing gives. Lua patterns have no alternation or counts, so the
-- two lengths are two patterns, written out; %w would follow the locale.
local DIGIT = "[A-Za-z0-9+/]"
local SEALED_FORMS = {
  "^!@#%$%%%^" .. DIGIT:rep(21) .. "[AQgw]==$",
  "^!@#%$%%%^" .. DIGIT:rep(42) .. "[AEIMQUYcgkosw048]=$",
}

-- Whether bytes are UTF-8 text: valid UTF-8 (no overlong form, surrogate or
-- code point past U+10FFFF) without control characters (C0 but tab, DEL, C1).
-- LuaJIT has no UTF-8 library; this is the rule written out.
local function is_text(bytes)
  local i, n = 1, #bytes
  while i <= n do
    local lead = bytes:byte(i)
    local length, min, code
    if lead < 0x80 then
      length, min, code = 1, 0, lead
    elseif lead >= 0xC2 and lead <= 0xDF then
      length, min, code = 2, 0x80, lead - 0xC0
    elseif lead >= 0xE0 and lead <= 0xEF then
      length, min, code = 3, 0x800, lead - 0xE0
    elseif lead >= 0xF0 and lead <= 0xF4 then
      length, min, code = 4, 0x10000, lead - 0xF0
    else
      return false
    end
    if i + length - 1 > n then return false end
    for k = i + 1, i + length - 1 do
      local next = bytes:byte(k)
      if next < 0x80 or next > 0xBF then return false end
      code = code * 64 + (next - 0x80)
    end
    if code < min or code > 0x10FFFF or (code >= 0xD800 and code <= 0xDFFF) then return false end
    if (code < 0x20 and code ~= 9) or (code >= 0x7F and code < 0xA0) then return false end
    i = i + length
  end
  return true
end

-- open_checked returns "ok" and the password for a text sealed under this
-- library's seed, as far as can be told; "malformed" for one not in the form
-- sealing gives; "foreign" for one in that form that opens to something that
-- is not text or does not seal back to it: another seed, or damage.
local function open_checked(sealed)
  if type(sealed) ~= "string" or not (sealed:find(SEALED_FORMS[1]) or sealed:find(SEALED_FORMS[2])) then
    return "malformed"
  end
  local password = open(sealed)
  if password == nil or password == "" or not is_text(password) or seal(password) ~= sealed then
    return "foreign"
  end
  return "ok", password
end

local checks, failed = 0, 0
local function check(ok, what)
  checks = checks + 1
  if not ok then
    failed = failed + 1
    io.stderr:write("FAILED: ", what, "\n")
  end
end

-- s with bytes outside printable ASCII written as \xHH, or "nil".
local function show(s)
  if s == nil then return "nil" end
  return '"' .. s:gsub("[^\32-\126]", function(c) return ("\\x%02x"):format(c:byte()) end) .. '"'
end

local function tohex(bytes)
  return (bytes:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

local function fromhex(hex)
  if #hex % 2 ~= 0 or hex:find("[^%x]") then return nil end
  return (hex:gsub("..", function(pair) return string.char(tonumber(pair, 16)) end))
end

-- A Lua string is bytes: these literals are the UTF-8 bytes of this file,
-- whatever the locale says.
local PASSWORDS = {"hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码"}

if #arg ~= 1 then
  io.stderr:write("usage: luajit host.lua KNOWN_FILE\n")
  os.exit(2)
end
local known, hexes, refused = {}, {}, {} -- password hex -> sealed text; its keys; {status, text}
local file = assert(io.open(arg[1], "rb"))
for line in file:lines() do
  local word, rest = line:match("^(%S+) (.+)$")
  if word == "malformed" or word == "foreign" then
    refused[#refused + 1] = {word, rest}
  elseif word and fromhex(word) then
    known[word] = rest
    hexes[#hexes + 1] = word
  end
end
file:close()

for _, hex in ipairs(hexes) do
  local password, sealed_text = fromhex(hex), known[hex]
  check(seal(password) == sealed_text, ("seal %s: got %s"):format(hex, show(seal(password))))
  check(open(sealed_text) == password, ("open %s: got %s"):format(sealed_text, show(open(sealed_text))))
  local status, opened = open_checked(sealed_text)
  check(status == "ok" and opened == password, ("open_checked %s: got %s"):format(sealed_text, status))
end
for _, password in ipairs(PASSWORDS) do
  local sealed_text = known[tohex(password)]
  check(sealed_text ~= nil and seal(password) == sealed_text, "seal " .. password)
  local status, opened = open_checked(sealed_text)
  check(status == "ok" and opened == password, "open_checked " .. tostring(sealed_text))
end
local hunter22 = known[tohex("hunter22")] or ""
check(open_checked(hunter22 .. "\n") == "malformed", "open_checked with a line ending")
for _, r in ipairs(refused) do
  check(open_checked(r[2]) == r[1], ("open_checked %s: got %s"):format(r[2], open_checked(r[2])))
end
check(#refused >= 7, ("%s holds %d texts to refuse"):format(arg[1], #refused))

-- Each failure returns false and leaves out as it was ('x' throughout); a
-- NULL out can only be seen to fail.
local E, D = razodaruvi.VUDOV_Encrypt, razodaruvi.VUDOV_Decrypt
local failures = {
  {"seal NULL", E, nil, SEALED_BUFFER_SIZE},
  {"seal into 0 bytes", E, "hunter22", 0},
  {"seal into -1 bytes", E, "hunter22", -1},
  {"seal an empty password", E, "", SEALED_BUFFER_SIZE},
  {"seal 19 bytes", E, "0123456789abcdefghi", SEALED_BUFFER_SIZE},
  {"seal 8 bytes into 30 (needs 31)", E, "hunter22", 30},
  {"open NULL", D, nil, OPENED_BUFFER_SIZE},
  {"open into 0 bytes", D, hunter22, 0},
  {"open into -1 bytes", D, hunter22, -1},
  {"open a wrong tag", D, "!@#$%&" .. hunter22:sub(7), OPENED_BUFFER_SIZE},
  {"open a text shorter than the tag", D, "!@#$", OPENED_BUFFER_SIZE},
  {"open a body too long", D, "!@#$%^" .. ("A"):rep(200), OPENED_BUFFER_SIZE},
  {"open hunter22 into 8 (needs 9)", D, hunter22, 8},
}
for _, f in ipairs(failures) do
  local what, fn, input, size = f[1], f[2], f[3], f[4]
  local out = ffi.new("char[?]", OPENED_BUFFER_SIZE)
  ffi.fill(out, OPENED_BUFFER_SIZE, string.byte("x"))
  local ok = fn(input, out, size)
  local raw = ffi.string(out, OPENED_BUFFER_SIZE)
  check(ok == false and raw == ("x"):rep(OPENED_BUFFER_SIZE),
        ("%s: returned %s, out %s"):format(what, tostring(ok), show(raw)))
end
check(E("hunter22", nil, SEALED_BUFFER_SIZE) == false, "seal into NULL")
check(D(hunter22, nil, OPENED_BUFFER_SIZE) == false, "open into NULL")
local out = ffi.new("char[?]", 9)
ffi.fill(out, 9, string.byte("x"))
local ok = D(hunter22, out, 9)
local raw = ffi.string(out, 9)
check(ok == true and raw == "hunter22\0",
      ("open hunter22 into 9: returned %s, out %s"):format(tostring(ok), show(raw)))

-- LuaJIT has no threads to call from.
if failed > 0 then
  io.stderr:write(("luajit host: %d of %d checks failed\n"):format(failed, checks))
  os.exit(1)
end
print(("luajit host: %d checks passed"):format(checks))
os.exit(0)
