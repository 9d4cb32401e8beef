# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -DMODULE=<path> -DSTRIP=<strip> -DSCRATCH=<file> -DLIMIT=<bytes> -P CheckSize.cmake
# The module as installed (stripped) stays below the size a user downloads
# and a host loads without complaint.
execute_process (COMMAND "${STRIP}" -o "${SCRATCH}" "${MODULE}" RESULT_VARIABLE failed)

if (failed)
    message (FATAL_ERROR "${STRIP} could not strip ${MODULE}")
endif()

file (SIZE "${SCRATCH}" size)
file (REMOVE "${SCRATCH}")
message (STATUS "${MODULE}: ${size} bytes stripped (limit ${LIMIT})")

if (NOT size LESS LIMIT)
    message (FATAL_ERROR "${MODULE} is ${size} bytes stripped, not below ${LIMIT}")
endif()
