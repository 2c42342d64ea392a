// Host.java: seals and opens the known passwords through libRAZoDaRuvi.so.1 with
// JNA, and checks that each failure reads as a failure. Its argument is a file
// of lines "HEX SEALED" for the library's seed (for the tests' seed:
// tests/data/sealed_kat.txt). Against the build tree's test copy, from the
// project's root, with Java 17 and Debian's libjna-java:
//
//     javac -encoding UTF-8 -cp /usr/share/java/jna.jar -d classes examples/hosts/java/Host.java
//     java -cp /usr/share/java/jna.jar:classes -Djna.library.path=build/tests/hosts/lib \
//         Host tests/data/sealed_kat.txt
//
// The source holds "密码": without -encoding UTF-8, javac 17 reads it in the
// locale's encoding. Against an installed library, on the system's library
// path, leave out -Djna.library.path. Native.load is given the runtime file
// name: JNA takes libRAZoDaRuvi.so.1 as it is, looks in jna.library.path, then
// lets dlopen search (LD_LIBRARY_PATH too). "RAZoDaRuvi" would mean
// libRAZoDaRuvi.so, which only a development install has, and then whatever
// version JNA's fallback picks. On Windows the name is "RAZoDaRuvi"
// (RAZoDaRuvi.dll). On 32-bit Windows an interface extending Library calls the
// default (cdecl) DLL right; the DLL built with the stdcall convention needs
// one extending com.sun.jna.win32.StdCallLibrary.
import com.sun.jna.Library;
import com.sun.jna.Native;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;

public final class Host {
    // The result is C's one-byte bool: byte, nonzero for true (JNA's boolean is
    // a 4-byte int). Strings go in and out as zero-terminated UTF-8 byte[].
    public interface Vudov extends Library {
        Vudov LIB = Native.load("libRAZoDaRuvi.so.1", Vudov.class); // Windows: "RAZoDaRuvi"

        byte VUDOV_Encrypt(byte[] password, byte[] out, int outSize);
        byte VUDOV_Decrypt(byte[] sealed, byte[] out, int outSize);
    }

    static final int SEALED_BUFFER_SIZE = 51;  // VUDOV_SEALED_BUFFER_SIZE
    static final int OPENED_BUFFER_SIZE = 129; // VUDOV_OPENED_BUFFER_SIZE

    /** The bytes and the terminator C looks for; null for an inner zero byte. */
    static byte[] cString(byte[] bytes) {
        for (byte b : bytes) if (b == 0) return null;
        return Arrays.copyOf(bytes, bytes.length + 1);
    }

    static byte[] upToZero(byte[] buffer) {
        int n = 0;
        while (buffer[n] != 0) n++;
        return Arrays.copyOf(buffer, n);
    }

    /** The sealed text of password (1 to 18 bytes), or null. */
    public static String seal(byte[] password) {
        byte[] in = cString(password), out = new byte[SEALED_BUFFER_SIZE];
        if (in == null || Vudov.LIB.VUDOV_Encrypt(in, out, out.length) == 0) return null;
        return new String(upToZero(out), StandardCharsets.US_ASCII);
    }

    /** A String's password is its UTF-8 bytes, whatever the locale. */
    public static String seal(String password) {
        return seal(password.getBytes(StandardCharsets.UTF_8));
    }

    /** The password bytes that sealed holds, or null. */
    public static byte[] open(String sealed) {
        byte[] in = cString(sealed.getBytes(StandardCharsets.UTF_8)), out = new byte[OPENED_BUFFER_SIZE];
        if (in == null || Vudov.LIB.VUDOV_Decrypt(in, out, out.length) == 0) return null;
        return upToZero(out);
    }

    static int checks, failed;

    static void check(boolean ok, String what) {
        checks++;
        if (ok) return;
        failed++;
        System.err.println("FAILED: " + what);
    }

    static String hex(byte[] bytes) {
        return bytes == null ? "failure" : HexFormat.of().formatHex(bytes);
    }

    record Call(String what, boolean seal, String in, int size, String expect) {}

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: java Host KAT_FILE");
            System.exit(2);
        }
        Map<String, String> known = new HashMap<>(); // password hex -> sealed text
        for (String line : Files.readAllLines(Path.of(args[0]), StandardCharsets.UTF_8)) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length != 2 || fields[0].startsWith("#")) continue;
            byte[] password = HexFormat.of().parseHex(fields[0]);
            String sealed = seal(password);
            check(fields[1].equals(sealed), "seal " + fields[0] + ": got " + sealed);
            byte[] opened = open(fields[1]);
            check(Arrays.equals(opened, password), "open " + fields[1] + ": got " + hex(opened));
            known.put(fields[0], fields[1]);
        }
        String hunter2 = known.get("68756e74657232"), secret = known.get("e5af86e7a081");
        if (hunter2 == null || secret == null) {
            System.err.println(args[0] + " lacks the rows for hunter2 and 密码");
            System.exit(1);
        }

        // Through Java's own String: "密码" is the UTF-8 bytes e5af86e7a081.
        String sealedSecret = seal("密码");
        check(secret.equals(sealedSecret), "seal 密码: got " + sealedSecret);
        byte[] openedSecret = open(secret);
        check(openedSecret != null && new String(openedSecret, StandardCharsets.UTF_8).equals("密码"),
              "open 密码: got " + hex(openedSecret));

        // The raw calls on an out of 'x': a failure returns 0 and leaves every
        // 'x' in place (expect null); the last call fits and succeeds.
        List<Call> calls = List.of(
            new Call("seal an empty password", true, "", SEALED_BUFFER_SIZE, null),
            new Call("seal 19 bytes", true, "0123456789abcdefghi", SEALED_BUFFER_SIZE, null),
            new Call("seal 8 bytes into 30 (needs 31)", true, "passw0rd", 30, null),
            new Call("open a wrong tag", false, "!@#$%&" + hunter2.substring(6), OPENED_BUFFER_SIZE, null),
            new Call("open a text shorter than the tag", false, "!@#$", OPENED_BUFFER_SIZE, null),
            new Call("open hunter2 into 7 (needs 8)", false, hunter2, 7, null),
            new Call("open hunter2 into 8", false, hunter2, 8, "hunter2\0"));
        for (Call c : calls) {
            byte[] in = cString(c.in().getBytes(StandardCharsets.UTF_8)), out = new byte[c.size()];
            Arrays.fill(out, (byte) 'x');
            byte result = c.seal() ? Vudov.LIB.VUDOV_Encrypt(in, out, out.length)
                                   : Vudov.LIB.VUDOV_Decrypt(in, out, out.length);
            String want = c.expect() != null ? c.expect() : "x".repeat(c.size());
            boolean same = new String(out, StandardCharsets.ISO_8859_1).equals(want);
            check((result != 0) == (c.expect() != null) && same,
                  c.what() + ": returned " + result + ", out " + hex(out));
        }

        if (failed == 0) System.out.println("java host: " + checks + " checks passed");
        else System.err.println("java host: " + failed + " of " + checks + " checks failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
