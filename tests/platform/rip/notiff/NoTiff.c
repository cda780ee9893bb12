/* A library under libtiff's file name that has none of libtiff's entries: the RIP program, started
 * with this library's folder first in its library path, loads it in libtiff's place, as on a
 * machine whose libtiff is missing or broken. */
int vx_no_tiff_here = 1;
