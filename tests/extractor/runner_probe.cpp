// Stands in for the program that the script runner starts: writes its
// argument vector, argv[0] included, into ./probe.out (each element ended
// by a NUL) and exits with 42, so that the test sees that it ran.
#include <stdio.h>

int main(int argc, char** argv) {
  FILE* out = fopen("probe.out", "wb");
  if (!out) return 1;
  for (int i = 0; i < argc; i++) {
    fputs(argv[i], out);
    fputc(0, out);
  }
  fclose(out);
  return 42;
}
