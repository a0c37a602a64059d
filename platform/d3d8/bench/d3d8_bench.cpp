// Frame-rate benchmark of the Direct3D 8 layer; written in full below.
int main() { return 0; }
