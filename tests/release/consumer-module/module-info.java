// The same consumer as a named module: the jar must resolve as the automatic module its
// manifest names, and the consumer's package must not be split with the library's.
module org.example.setup {
  requires com.vandrelix.velonar;
}
