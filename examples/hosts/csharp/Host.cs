// SPDX-License-Identifier: Apache-2.0
// Host.cs: seals and opens passwords through libRAZoDaRuvi.so.1 with P/Invoke,
// opens texts the checked way (docs/hosts.md), and checks the results against
// KNOWN_FILE, each failure, and calls from threads.
//
//     mono Host.exe KNOWN_FILE
//
// KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
// sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked open
// must refuse so); the tests write it for the tests' seed. Against the build
// tree's test copy, from the project's root:
//
//     mcs -codepage:utf8 -out:Host.exe examples/hosts/csharp/Host.cs
//     LD_LIBRARY_PATH=$PWD/build/tests/hosts/lib mono Host.exe known.txt
//
// Against an installed library, on the system's library path, leave out
// LD_LIBRARY_PATH. The DllImport names the runtime file, libRAZoDaRuvi.so.1,
// which mono (and .NET) look for next to Host.exe and then through dlopen's
// search: neither the libRAZoDaRuvi.so link of a development install nor a
// dllmap file is needed. DllImport("RAZoDaRuvi"), the portable .NET name,
// means libRAZoDaRuvi.so on Linux, which a runtime-only install lacks. On
// Windows the name is "RAZoDaRuvi" (RAZoDaRuvi.dll).
// On 32-bit Windows, where P/Invoke defaults to StdCall, the default DLL needs
// the Cdecl declared below; the DLL built with the stdcall convention needs
// CallingConvention.StdCall.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading.Tasks;

// The result is C's one-byte bool (U1); .NET's default for bool is the
// 4-byte Win32 BOOL. Strings go in and out as zero-terminated UTF-8 byte[]:
// a string parameter would be marshalled in the locale's or the system's
// code page, and a StringBuilder out turns bytes that are not UTF-8 into "".
static class Vudov
{
    const string Library = "libRAZoDaRuvi.so.1"; // on Windows: "RAZoDaRuvi"
    public static readonly object Lock = new object();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    [return: MarshalAs(UnmanagedType.U1)]
    public static extern bool VUDOV_Encrypt(byte[] password, [In, Out] byte[] output, int outSize);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    [return: MarshalAs(UnmanagedType.U1)]
    public static extern bool VUDOV_Decrypt(byte[] sealedText, [In, Out] byte[] output, int outSize);
}

static class Host
{
    const int SealedBufferSize = 51;  // VUDOV_SEALED_BUFFER_SIZE
    const int OpenedBufferSize = 129; // VUDOV_OPENED_BUFFER_SIZE

    // The bytes and the terminator C looks for; null for an inner zero byte,
    // which would end the string early in C.
    static byte[] CString(byte[] bytes) => bytes.Contains((byte)0) ? null : bytes.Concat(new byte[1]).ToArray();

    static byte[] UpToZero(byte[] buffer) => buffer.Take(Array.IndexOf(buffer, (byte)0)).ToArray();

    // Seal returns the sealed text of password (1 to 18 bytes), or null.
    public static string Seal(byte[] password)
    {
        byte[] input = CString(password), output = new byte[SealedBufferSize];
        if (input == null || !Vudov.VUDOV_Encrypt(input, output, output.Length)) return null;
        return Encoding.ASCII.GetString(UpToZero(output));
    }

    // A string's password is its UTF-8 bytes, whatever the locale.
    public static string Seal(string password) => Seal(Encoding.UTF8.GetBytes(password));

    // Open returns the password bytes that sealedText holds, or null.
    // Tolerant, as the library is: use OpenChecked where the passwords are text.
    public static byte[] Open(string sealedText)
    {
        byte[] input = CString(Encoding.UTF8.GetBytes(sealedText)), output = new byte[OpenedBufferSize];
        if (input == null || !Vudov.VUDOV_Decrypt(input, output, output.Length)) return null;
        return UpToZero(output);
    }

    // \A and \z: in .NET, $ also matches before a line ending at the end.
    static readonly Regex SealedForm =
        new Regex(@"\A!@#\$%\^(?:[A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)\z");
    static readonly Regex Control = new Regex(@"[\x00-\x08\x0A-\x1F\x7F-\x9F]");
    // Throws on bytes that are not UTF-8; Encoding.UTF8 would put U+FFFD there.
    static readonly Encoding StrictUtf8 = new UTF8Encoding(false, true);

    public enum Status { Ok, Malformed, Foreign }

    // OpenChecked opens sealedText only when it is a text sealed under this
    // library's seed, as far as can be told, and gives the password as a
    // string: Malformed for a text not in the form sealing gives, Foreign for
    // one in that form that opens to something that is not UTF-8 text or does
    // not seal back to it (another seed, or damage).
    public static (Status status, string password) OpenChecked(string sealedText)
    {
        if (sealedText == null || !SealedForm.IsMatch(sealedText)) return (Status.Malformed, null);
        byte[] bytes = Open(sealedText);
        string password;
        try { password = bytes == null ? "" : StrictUtf8.GetString(bytes); }
        catch (DecoderFallbackException) { return (Status.Foreign, null); }
        if (password.Length == 0 || Control.IsMatch(password) || Seal(bytes) != sealedText) return (Status.Foreign, null);
        return (Status.Ok, password);
    }

    static int checks, failed;

    static void Check(bool ok, string what)
    {
        lock (Vudov.Lock)
        {
            checks++;
            if (!ok) { failed++; Console.Error.WriteLine("FAILED: " + what); }
        }
    }

    static byte[] FromHex(string hex) =>
        Enumerable.Range(0, hex.Length / 2).Select(i => Convert.ToByte(hex.Substring(2 * i, 2), 16)).ToArray();

    static string Hex(byte[] bytes) =>
        bytes == null ? "failure" : BitConverter.ToString(bytes).Replace("-", "").ToLowerInvariant();

    // Each goes through C#'s own string: Seal sends its UTF-8 bytes whatever
    // the locale says.
    static readonly string[] Passwords = { "hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码" };

    static int Main(string[] args)
    {
        if (args.Length != 1) { Console.Error.WriteLine("usage: mono Host.exe KNOWN_FILE"); return 2; }
        var known = new Dictionary<string, string>(); // password hex -> sealed text
        var refused = new List<(string status, string text)>();
        foreach (string line in File.ReadAllLines(args[0], Encoding.UTF8))
        {
            string[] fields = line.Split(new[] { ' ' }, 2);
            if (fields.Length != 2) continue;
            if (fields[0] == "malformed" || fields[0] == "foreign") refused.Add((fields[0], fields[1]));
            else if (Regex.IsMatch(fields[0], @"\A(?:[0-9a-f]{2})+\z")) known[fields[0]] = fields[1];
        }

        foreach (var row in known)
        {
            byte[] password = FromHex(row.Key);
            string sealedText = Seal(password);
            Check(sealedText == row.Value, $"seal {row.Key}: got {sealedText ?? "failure"}");
            byte[] opened = Open(row.Value);
            Check(opened != null && opened.SequenceEqual(password), $"open {row.Value}: got {Hex(opened)}");
            var checkedOpen = OpenChecked(row.Value);
            Check(checkedOpen.status == Status.Ok && Encoding.UTF8.GetBytes(checkedOpen.password).SequenceEqual(password),
                  $"OpenChecked {row.Value}: got {checkedOpen.status}");
        }
        Func<string, string> Known = password =>
        {
            string sealedText;
            return known.TryGetValue(Hex(Encoding.UTF8.GetBytes(password)), out sealedText) ? sealedText : "";
        };
        foreach (string password in Passwords)
        {
            Check(Known(password) != "" && Seal(password) == Known(password), $"seal {password}: got {Seal(password)}");
            Check(OpenChecked(Known(password)).Equals((Status.Ok, password)), $"OpenChecked {Known(password)}");
        }
        string hunter22 = Known("hunter22");
        Check(OpenChecked(hunter22 + "\n").status == Status.Malformed, "OpenChecked with a line ending");
        foreach (var r in refused)
        {
            Status got = OpenChecked(r.text).status;
            Check(got.ToString().ToLowerInvariant() == r.status, $"OpenChecked {r.text}: got {got}");
        }
        Check(refused.Count >= 7, $"{args[0]} holds {refused.Count} texts to refuse");

        // The raw calls on an output of 'x': a failure returns false and leaves
        // every 'x' in place (expect null); the last call fits and succeeds. A
        // null input goes as NULL.
        Func<byte[], byte[], int, bool> encrypt = Vudov.VUDOV_Encrypt, decrypt = Vudov.VUDOV_Decrypt;
        var calls = new (string what, Func<byte[], byte[], int, bool> call, string input, int size, string expect)[] {
            ("seal NULL", encrypt, null, SealedBufferSize, null),
            ("seal into 0 bytes", encrypt, "hunter22", 0, null),
            ("seal into -1 bytes", encrypt, "hunter22", -1, null),
            ("seal an empty password", encrypt, "", SealedBufferSize, null),
            ("seal 19 bytes", encrypt, "0123456789abcdefghi", SealedBufferSize, null),
            ("seal 8 bytes into 30 (needs 31)", encrypt, "hunter22", 30, null),
            ("open NULL", decrypt, null, OpenedBufferSize, null),
            ("open into 0 bytes", decrypt, hunter22, 0, null),
            ("open into -1 bytes", decrypt, hunter22, -1, null),
            ("open a wrong tag", decrypt, "!@#$%&" + (hunter22.Length > 6 ? hunter22.Substring(6) : ""), OpenedBufferSize, null),
            ("open a text shorter than the tag", decrypt, "!@#$", OpenedBufferSize, null),
            ("open a body too long", decrypt, "!@#$%^" + new string('A', 200), OpenedBufferSize, null),
            ("open hunter22 into 8 (needs 9)", decrypt, hunter22, 8, null),
            ("open hunter22 into 9", decrypt, hunter22, 9, "hunter22\0"),
        };
        foreach (var c in calls)
        {
            byte[] output = Enumerable.Repeat((byte)'x', c.expect == null ? OpenedBufferSize : c.size).ToArray();
            byte[] input = c.input == null ? null : CString(Encoding.UTF8.GetBytes(c.input));
            bool ok = c.call.Invoke(input, output, c.size);
            string got = Encoding.ASCII.GetString(output);
            Check(ok == (c.expect != null) && got == (c.expect ?? new string('x', output.Length)),
                  $"{c.what}: returned {ok}, output {Hex(output)}");
        }
        Check(!Vudov.VUDOV_Encrypt(CString(Encoding.UTF8.GetBytes("hunter22")), null, SealedBufferSize), "seal into NULL");
        Check(!Vudov.VUDOV_Decrypt(CString(Encoding.UTF8.GetBytes(hunter22)), null, OpenedBufferSize), "open into NULL");

        // Threads, each sealing and opening every password again and again.
        var wrong = Enumerable.Range(0, 8).Select(_ => Task.Run(() =>
        {
            int count = 0;
            for (int round = 0; round < 50; round++)
                foreach (string password in Passwords)
                    if (Seal(password) != Known(password) || !OpenChecked(Known(password)).Equals((Status.Ok, password))) count++;
            return count;
        })).ToArray();
        Task.WaitAll(wrong);
        Check(wrong.All(t => t.Result == 0), "calls from threads: " + string.Join(",", wrong.Select(t => t.Result)));

        if (failed == 0) Console.WriteLine($"csharp host: {checks} checks passed");
        else Console.Error.WriteLine($"csharp host: {failed} of {checks} checks failed");
        return failed == 0 ? 0 : 1;
    }
}
