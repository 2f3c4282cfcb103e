// The smallest DOS program: the start-up code and a main that ends it.
int main(int, char**) {
  return 0;
}
