// A small library the dynamic-library tests open by path.
extern "C" int kitFixtureAnswer(int x) { return x * 2 + 1; }
