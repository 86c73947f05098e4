// vorex: command-line conversions with the coordinate transformation component.
int main() { return 0; }
