// SPDX-License-Identifier: Apache-2.0
// Reads each .properties file named on standard input, one name a line, with
// java.util.Properties, as a Java host does, and prints one line for each:
// its properties as a JSON object, or "null" when loading fails.
import java.io.BufferedReader;
import java.io.FileInputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.util.Properties;
import java.util.TreeSet;

public class ReadProperties {
    private static String quote(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '"' || c == '\\') {
                out.append('\\').append(c);
            } else if (c < 0x20 || c > 0x7e) {
                out.append(String.format("\\u%04x", (int) c));
            } else {
                out.append(c);
            }
        }
        return out.append('"').toString();
    }

    public static void main(String[] args) throws Exception {
        StringBuilder all = new StringBuilder();
        BufferedReader names =
                new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String name = names.readLine(); name != null; name = names.readLine()) {
            Properties properties = new Properties();
            try (Reader reader = new InputStreamReader(new FileInputStream(name), StandardCharsets.UTF_8)) {
                properties.load(reader);
            } catch (Exception e) {
                all.append("null\n");
                continue;
            }
            StringBuilder line = new StringBuilder("{");
            for (String key : new TreeSet<>(properties.stringPropertyNames())) {
                if (line.length() > 1) {
                    line.append(", ");
                }
                line.append(quote(key)).append(": ").append(quote(properties.getProperty(key)));
            }
            all.append(line).append("}\n");
        }
        System.out.print(all);
    }
}
