// STUB: placeholder until the Linux host is written.
