// An empty program: the donor of the precompiled GoogleTest headers that test executables reuse.
int main() { return 0; }
