#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs host_ctypes.py with $PYTHON and host_cffi.py with $PYTHON_WITH_CFFI (an
# interpreter that has cffi), each finding libRAZoDaRuvi.so.1 through the
# system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR. Python's UTF-8
# mode and locale coercion are off, so that under LANG=C any default encoding
# is ASCII. Fails when either example fails.
. "$(dirname "$0")/host_env.sh"
: "${PYTHON:=python3}" "${PYTHON_WITH_CFFI:=/usr/bin/python3}"
export PYTHONDONTWRITEBYTECODE=1 PYTHONPYCACHEPREFIX="$work/pycache"
export PYTHONUTF8=0 PYTHONCOERCECLOCALE=0
unset PYTHONIOENCODING
cd "$work"
status=0
in_each_locale env LD_LIBRARY_PATH="$lib" "$PYTHON" "$example/host_ctypes.py" "$known" || status=1
in_each_locale env LD_LIBRARY_PATH="$lib" "$PYTHON_WITH_CFFI" "$example/host_cffi.py" "$known" ||
  status=1
exit "$status"
