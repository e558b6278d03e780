// app/main.cpp: the vellory executable.
int main() { return 0; }
