-- host.lua: seals and opens the known passwords through libRAZoDaRuvi.so.1
-- with LuaJIT's ffi, and checks that each failure reads as one.
--
--   luajit host.lua KAT_FILE
--
-- KAT_FILE holds lines "HEX SEALED" for the seed the library was built with
-- (tests/data/sealed_kat.txt, for the tests' seed). ffi.load is given the
-- runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for on the
-- system's library path; ffi.load("RAZoDaRuvi") would look for
-- libRAZoDaRuvi.so, which only a development install has. Against the build
-- tree's test copy, from the project's root:
--
--   LD_LIBRARY_PATH=build/tests/hosts/lib \
--       luajit examples/hosts/luajit/host.lua tests/data/sealed_kat.txt
--
-- LD_LIBRARY_PATH stands in for the system's library path here (the test does
-- the same); with an installed library no variable is needed. On 32-bit
-- Windows, cdecl is the default; for RAZoDaRuvi.dll built with stdcall,
-- declare each function "bool __stdcall VUDOV_...(...)".
local ffi = require("ffi")

-- bool is C's one-byte bool; LuaJIT returns it as a Lua boolean. (Declared
-- int, a failure would come back as the number 0, which Lua counts as true.)
ffi.cdef[[
bool VUDOV_Encrypt(const char *password, char *out, int outSize);
bool VUDOV_Decrypt(const char *sealed, char *out, int outSize);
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

-- open returns the password bytes that sealed holds, or nil.
local function open(sealed)
  return call(razodaruvi.VUDOV_Decrypt, sealed, OPENED_BUFFER_SIZE)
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

local function fromhex(hex)
  if #hex % 2 ~= 0 or hex:find("[^%x]") then return nil end
  return (hex:gsub("..", function(pair) return string.char(tonumber(pair, 16)) end))
end

if #arg ~= 1 then
  io.stderr:write("usage: luajit host.lua KAT_FILE\n")
  os.exit(2)
end
local file = assert(io.open(arg[1], "rb"))
local known = {} -- password hex -> sealed text
local number = 0
for line in file:lines() do
  number = number + 1
  if line:find("%S") and not line:find("^%s*#") then
    local hex, sealed_text = line:match("^%s*(%S+)%s+(%S+)%s*$")
    local password = hex and fromhex(hex)
    if password then
      local sealed = seal(password)
      check(sealed == sealed_text, ("seal %s: got %s"):format(hex, show(sealed)))
      local opened = open(sealed_text)
      check(opened == password, ("open %s: got %s"):format(sealed_text, show(opened)))
      known[hex] = sealed_text
    else
      check(false, ("%s:%d: not a line HEX SEALED: %s"):format(arg[1], number, show(line)))
    end
  end
end
file:close()
local hunter2, secret = known["68756e74657232"] or "", known["e5af86e7a081"] or ""
check(hunter2 ~= "" and secret ~= "", arg[1] .. " lacks the rows for hunter2 and 密码")

-- Through Lua's own string: the literal "密码" is already its UTF-8 bytes,
-- e5af86e7a081, as this file is UTF-8; no conversion is needed or made.
local sealed = seal("密码")
check(sealed == secret, "seal 密码: got " .. show(sealed))
local opened = open(secret)
check(opened == "密码", "open 密码: got " .. show(opened))

-- Each failure returns false and leaves out as it was ('x' throughout).
local failures = {
  {"seal an empty password", razodaruvi.VUDOV_Encrypt, "", SEALED_BUFFER_SIZE},
  {"seal 19 bytes", razodaruvi.VUDOV_Encrypt, "0123456789abcdefghi", SEALED_BUFFER_SIZE},
  {"seal 8 bytes into 30 (needs 31)", razodaruvi.VUDOV_Encrypt, "passw0rd", 30},
  {"open a wrong tag", razodaruvi.VUDOV_Decrypt, "!@#$%&" .. hunter2:sub(7), OPENED_BUFFER_SIZE},
  {"open a text shorter than the tag", razodaruvi.VUDOV_Decrypt, "!@#$", OPENED_BUFFER_SIZE},
  {"open hunter2 into 7 (needs 8)", razodaruvi.VUDOV_Decrypt, hunter2, 7},
}
for _, f in ipairs(failures) do
  local what, fn, input, size = f[1], f[2], f[3], f[4]
  local out = ffi.new("char[?]", size)
  ffi.fill(out, size, string.byte("x"))
  local ok = fn(input, out, size)
  local raw = ffi.string(out, size)
  check(ok == false and raw == ("x"):rep(size),
        ("%s: returned %s, out %s"):format(what, tostring(ok), show(raw)))
end
local out = ffi.new("char[?]", 8)
ffi.fill(out, 8, string.byte("x"))
local ok = razodaruvi.VUDOV_Decrypt(hunter2, out, 8)
local raw = ffi.string(out, 8)
check(ok == true and raw == "hunter2\0",
      ("open hunter2 into 8: returned %s, out %s"):format(tostring(ok), show(raw)))

if failed > 0 then
  io.stderr:write(("luajit host: %d of %d checks failed\n"):format(failed, checks))
  os.exit(1)
end
print(("luajit host: %d checks passed"):format(checks))
os.exit(0)
