// SPDX-License-Identifier: Apache-2.0
// Host.java: seals and opens passwords through libRAZoDaRuvi.so.1 with JNA,
// opens texts the checked way (docs/hosts.md), and checks the results against
// KNOWN_FILE, each failure, and calls from threads. KNOWN_FILE holds lines
// "HEX SEALED" (a password's bytes in hex and its sealed text) and "malformed
// TEXT" or "foreign TEXT" (a text the checked open must refuse so); the tests
// write it for the tests' seed. Against the build tree's test copy, from the
// project's root, with Java 17 and Debian's libjna-java:
//
//     javac -encoding UTF-8 -cp /usr/share/java/jna.jar -d classes examples/hosts/java/Host.java
//     java -cp /usr/share/java/jna.jar:classes -Djna.library.path=build/tests/hosts/lib \
//         Host known.txt
//
// The source holds "密码密码": without -encoding UTF-8, javac 17 reads it in the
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
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Pattern;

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

    /**
     * The password bytes that sealed holds, or null. Tolerant, as the library
     * is: use openChecked where the passwords are text.
     */
    public static byte[] open(String sealed) {
        byte[] in = cString(sealed.getBytes(StandardCharsets.UTF_8)), out = new byte[OPENED_BUFFER_SIZE];
        if (in == null || Vudov.LIB.VUDOV_Decrypt(in, out, out.length) == 0) return null;
        return upToZero(out);
    }

    // matches() takes the whole string, so no anchors are needed.
    static final Pattern SEALED_FORM =
        Pattern.compile("!@#\\$%\\^(?:[A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)");
    static final Pattern CONTROL = Pattern.compile("[\\x00-\\x08\\x0a-\\x1f\\x7f-\\x9f]");

    public enum Status { OK, MALFORMED, FOREIGN }

    /** What openChecked made of a text; password is null unless status is OK. */
    public record Checked(Status status, String password) {}

    /**
     * Opens sealed only when it is a text sealed under this library's seed, as
     * far as can be told: MALFORMED for one not in the form sealing gives,
     * FOREIGN for one in that form that opens to something that is not UTF-8
     * text or does not seal back to it (another seed, or damage).
     */
    public static Checked openChecked(String sealed) {
        if (sealed == null || !SEALED_FORM.matcher(sealed).matches()) return new Checked(Status.MALFORMED, null);
        byte[] bytes = open(sealed);
        String password;
        try {
            // new String(bytes, UTF_8) would put U+FFFD where the bytes are not UTF-8.
            password = StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT)
                .decode(ByteBuffer.wrap(bytes == null ? new byte[0] : bytes)).toString();
        } catch (CharacterCodingException e) {
            return new Checked(Status.FOREIGN, null);
        }
        if (password.isEmpty() || CONTROL.matcher(password).find() || !sealed.equals(seal(bytes))) {
            return new Checked(Status.FOREIGN, null);
        }
        return new Checked(Status.OK, password);
    }

    static int checks, failed;

    static synchronized void check(boolean ok, String what) {
        checks++;
        if (ok) return;
        failed++;
        System.err.println("FAILED: " + what);
    }

    static String hex(byte[] bytes) {
        return bytes == null ? "failure" : HexFormat.of().formatHex(bytes);
    }

    // Each goes through Java's own String: seal sends its UTF-8 bytes
    // whatever the locale says.
    static final List<String> PASSWORDS = List.of("hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码");

    record Call(String what, boolean seal, String in, int size, String expect) {}

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: java Host KNOWN_FILE");
            System.exit(2);
        }
        Map<String, String> known = new LinkedHashMap<>(); // password hex -> sealed text
        List<String[]> refused = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of(args[0]), StandardCharsets.UTF_8)) {
            String[] fields = line.split(" ", 2);
            if (fields.length != 2) continue;
            if (fields[0].equals("malformed") || fields[0].equals("foreign")) refused.add(fields);
            else if (fields[0].matches("(?:[0-9a-f]{2})+")) known.put(fields[0], fields[1]);
        }

        for (Map.Entry<String, String> row : known.entrySet()) {
            byte[] password = HexFormat.of().parseHex(row.getKey());
            String sealed = seal(password);
            check(row.getValue().equals(sealed), "seal " + row.getKey() + ": got " + sealed);
            byte[] opened = open(row.getValue());
            check(Arrays.equals(opened, password), "open " + row.getValue() + ": got " + hex(opened));
            Checked checked = openChecked(row.getValue());
            check(checked.status() == Status.OK
                      && Arrays.equals(checked.password().getBytes(StandardCharsets.UTF_8), password),
                  "openChecked " + row.getValue() + ": got " + checked);
        }
        for (String password : PASSWORDS) {
            String sealed = known.get(HexFormat.of().formatHex(password.getBytes(StandardCharsets.UTF_8)));
            check(sealed != null && sealed.equals(seal(password)), "seal " + password + ": got " + seal(password));
            check(new Checked(Status.OK, password).equals(openChecked(sealed)), "openChecked " + sealed);
        }
        String hunter22 = known.getOrDefault(HexFormat.of().formatHex("hunter22".getBytes(StandardCharsets.UTF_8)), "");
        check(openChecked(hunter22 + "\n").status() == Status.MALFORMED, "openChecked with a line ending");
        for (String[] r : refused) {
            Status got = openChecked(r[1]).status();
            check(got.name().equalsIgnoreCase(r[0]), "openChecked " + r[1] + ": got " + got);
        }
        check(refused.size() >= 7, args[0] + " holds " + refused.size() + " texts to refuse");

        // The raw calls on an out of 'x': a failure returns 0 and leaves every
        // 'x' in place (expect null); the last call fits and succeeds. A null
        // in goes as NULL.
        List<Call> calls = List.of(
            new Call("seal NULL", true, null, SEALED_BUFFER_SIZE, null),
            new Call("seal into 0 bytes", true, "hunter22", 0, null),
            new Call("seal into -1 bytes", true, "hunter22", -1, null),
            new Call("seal an empty password", true, "", SEALED_BUFFER_SIZE, null),
            new Call("seal 19 bytes", true, "0123456789abcdefghi", SEALED_BUFFER_SIZE, null),
            new Call("seal 8 bytes into 30 (needs 31)", true, "hunter22", 30, null),
            new Call("open NULL", false, null, OPENED_BUFFER_SIZE, null),
            new Call("open into 0 bytes", false, hunter22, 0, null),
            new Call("open into -1 bytes", false, hunter22, -1, null),
            new Call("open a wrong tag", false, "!@#$%&" + hunter22.substring(Math.min(6, hunter22.length())), OPENED_BUFFER_SIZE, null),
            new Call("open a text shorter than the tag", false, "!@#$", OPENED_BUFFER_SIZE, null),
            new Call("open a body too long", false, "!@#$%^" + "A".repeat(200), OPENED_BUFFER_SIZE, null),
            new Call("open hunter22 into 8 (needs 9)", false, hunter22, 8, null),
            new Call("open hunter22 into 9", false, hunter22, 9, "hunter22\0"));
        for (Call c : calls) {
            byte[] in = c.in() == null ? null : cString(c.in().getBytes(StandardCharsets.UTF_8));
            byte[] out = new byte[c.expect() == null ? OPENED_BUFFER_SIZE : c.size()];
            Arrays.fill(out, (byte) 'x');
            byte result = c.seal() ? Vudov.LIB.VUDOV_Encrypt(in, out, c.size())
                                   : Vudov.LIB.VUDOV_Decrypt(in, out, c.size());
            String want = c.expect() != null ? c.expect() : "x".repeat(out.length);
            boolean same = new String(out, StandardCharsets.ISO_8859_1).equals(want);
            check((result != 0) == (c.expect() != null) && same,
                  c.what() + ": returned " + result + ", out " + hex(out));
        }
        check(Vudov.LIB.VUDOV_Encrypt(cString("hunter22".getBytes(StandardCharsets.UTF_8)), null, SEALED_BUFFER_SIZE) == 0,
              "seal into NULL");
        check(Vudov.LIB.VUDOV_Decrypt(cString(hunter22.getBytes(StandardCharsets.UTF_8)), null, OPENED_BUFFER_SIZE) == 0,
              "open into NULL");

        // Threads, each sealing and opening every password again and again.
        ExecutorService pool = Executors.newFixedThreadPool(8);
        List<Future<Integer>> wrong = new ArrayList<>();
        for (int t = 0; t < 8; t++) {
            wrong.add(pool.submit(() -> {
                int count = 0;
                for (int round = 0; round < 50; round++) {
                    for (String password : PASSWORDS) {
                        String sealed = known.get(HexFormat.of().formatHex(password.getBytes(StandardCharsets.UTF_8)));
                        if (!seal(password).equals(sealed) || !new Checked(Status.OK, password).equals(openChecked(sealed))) count++;
                    }
                }
                return count;
            }));
        }
        int wrongCalls = 0;
        for (Future<Integer> w : wrong) wrongCalls += w.get();
        pool.shutdown();
        check(wrongCalls == 0, "calls from threads: " + wrongCalls + " wrong");

        if (failed == 0) System.out.println("java host: " + checks + " checks passed");
        else System.err.println("java host: " + failed + " of " + checks + " checks failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
