// Host.cs: seals and opens the known passwords through libRAZoDaRuvi.so.1 with
// P/Invoke, and checks that each failure reads as a failure.
//
//     mono Host.exe KAT_FILE
//
// KAT_FILE holds lines "HEX SEALED" for the seed the library was built with
// (tests/data/sealed_kat.txt, for the tests' seed). Against the build tree's
// test copy, from the project's root:
//
//     mcs -codepage:utf8 -out:Host.exe examples/hosts/csharp/Host.cs
//     LD_LIBRARY_PATH=$PWD/build/tests/hosts/lib mono Host.exe tests/data/sealed_kat.txt
//
// Against an installed library, on the system's library path, leave out
// LD_LIBRARY_PATH. The DllImport names the runtime file, libRAZoDaRuvi.so.1,
// which mono (and .NET) look for next to Host.exe and then through dlopen's
// search: neither the libRAZoDaRuvi.so link of a development install nor a
// dllmap file is needed. On Windows the name is "RAZoDaRuvi" (RAZoDaRuvi.dll).
// On 32-bit Windows, where P/Invoke defaults to StdCall, the default DLL needs
// the Cdecl declared below; the DLL built with the stdcall convention needs
// CallingConvention.StdCall.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

// The result is C's one-byte bool (U1); .NET's default for bool is the
// 4-byte Win32 BOOL. Strings go in and out as zero-terminated UTF-8 byte[].
static class Vudov
{
    const string Library = "libRAZoDaRuvi.so.1"; // on Windows: "RAZoDaRuvi"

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
    public static byte[] Open(string sealedText)
    {
        byte[] input = CString(Encoding.UTF8.GetBytes(sealedText)), output = new byte[OpenedBufferSize];
        if (input == null || !Vudov.VUDOV_Decrypt(input, output, output.Length)) return null;
        return UpToZero(output);
    }

    static int checks, failed;

    static void Check(bool ok, string what)
    {
        checks++;
        if (!ok) { failed++; Console.Error.WriteLine("FAILED: " + what); }
    }

    static byte[] FromHex(string hex) =>
        Enumerable.Range(0, hex.Length / 2).Select(i => Convert.ToByte(hex.Substring(2 * i, 2), 16)).ToArray();

    static string Hex(byte[] bytes) =>
        bytes == null ? "failure" : BitConverter.ToString(bytes).Replace("-", "").ToLowerInvariant();

    static int Main(string[] args)
    {
        if (args.Length != 1) { Console.Error.WriteLine("usage: mono Host.exe KAT_FILE"); return 2; }
        var known = new Dictionary<string, string>(); // password hex -> sealed text
        foreach (string line in File.ReadAllLines(args[0]))
        {
            string[] fields = line.Split((char[])null, StringSplitOptions.RemoveEmptyEntries);
            if (fields.Length != 2 || fields[0].StartsWith("#", StringComparison.Ordinal)) continue;
            byte[] password = FromHex(fields[0]);
            string sealedText = Seal(password);
            Check(sealedText == fields[1], $"seal {fields[0]}: got {sealedText ?? "failure"}");
            byte[] opened = Open(fields[1]);
            Check(opened != null && opened.SequenceEqual(password), $"open {fields[1]}: got {Hex(opened)}");
            known[fields[0]] = fields[1];
        }
        string hunter2, secret;
        if (!known.TryGetValue("68756e74657232", out hunter2) || !known.TryGetValue("e5af86e7a081", out secret))
        {
            Console.Error.WriteLine($"{args[0]} lacks the rows for hunter2 and 密码");
            return 1;
        }

        // Through C#'s own string type: "密码" is the UTF-8 bytes e5af86e7a081.
        string sealedSecret = Seal("密码");
        Check(sealedSecret == secret, $"seal 密码: got {sealedSecret ?? "failure"}");
        byte[] openedSecret = Open(secret);
        Check(openedSecret != null && Encoding.UTF8.GetString(openedSecret) == "密码",
              "open 密码: got " + Hex(openedSecret));

        // The raw calls on an output of 'x': a failure returns false and leaves
        // every 'x' in place (expect null); the last call fits and succeeds.
        Func<byte[], byte[], int, bool> encrypt = Vudov.VUDOV_Encrypt, decrypt = Vudov.VUDOV_Decrypt;
        var calls = new (string what, Func<byte[], byte[], int, bool> call, string input, int size, string expect)[] {
            ("seal an empty password", encrypt, "", SealedBufferSize, null),
            ("seal 19 bytes", encrypt, "0123456789abcdefghi", SealedBufferSize, null),
            ("seal 8 bytes into 30 (needs 31)", encrypt, "passw0rd", 30, null),
            ("open a wrong tag", decrypt, "!@#$%&" + hunter2.Substring(6), OpenedBufferSize, null),
            ("open a text shorter than the tag", decrypt, "!@#$", OpenedBufferSize, null),
            ("open hunter2 into 7 (needs 8)", decrypt, hunter2, 7, null),
            ("open hunter2 into 8", decrypt, hunter2, 8, "hunter2\0"),
        };
        foreach (var c in calls)
        {
            byte[] output = Enumerable.Repeat((byte)'x', c.size).ToArray();
            bool ok = c.call.Invoke(CString(Encoding.UTF8.GetBytes(c.input)), output, c.size);
            string got = Encoding.ASCII.GetString(output);
            Check(ok == (c.expect != null) && got == (c.expect ?? new string('x', c.size)),
                  $"{c.what}: returned {ok}, output {Hex(output)}");
        }

        if (failed == 0) Console.WriteLine($"csharp host: {checks} checks passed");
        else Console.Error.WriteLine($"csharp host: {failed} of {checks} checks failed");
        return failed == 0 ? 0 : 1;
    }
}
