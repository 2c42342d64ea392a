#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Compiles examples/hosts/java against JNA_JAR, as its header says, and runs
# it. JNA finds libRAZoDaRuvi.so.1, the name given to Native.load, through
# -Djna.library.path=LIBRARY_DIR. Debian's JNA loads its own native part from
# /usr/lib/<multiarch>/jni by itself. Java takes user.home from the password
# file, not HOME, and writes perf data to /tmp unless told otherwise, so both
# are set here, with JNA's temporary folder.
. "$(dirname "$0")/host_env.sh"
: "${JAVAC:=javac}" "${JAVA:=java}" "${JNA_JAR:=/usr/share/java/jna.jar}"
unset JAVA_TOOL_OPTIONS JDK_JAVA_OPTIONS _JAVA_OPTIONS CLASSPATH
jvm_dirs="-XX:-UsePerfData -Duser.home=$work/home -Djava.io.tmpdir=$work/tmp"
# shellcheck disable=SC2046,SC2086 # jvm_dirs is split into its options on purpose
"$JAVAC" $(printf -- '-J%s ' $jvm_dirs) -encoding UTF-8 -cp "$JNA_JAR" -d "$work/classes" \
  "$example/Host.java"
# shellcheck disable=SC2086
in_each_locale "$JAVA" $jvm_dirs -Djna.tmpdir="$work/tmp/jna" -Djna.library.path="$lib" \
  -cp "$JNA_JAR:$work/classes" Host "$known"
