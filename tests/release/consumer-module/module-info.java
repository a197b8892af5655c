// The same consumer as a named module: the jar must resolve as the automatic module its
// manifest names, whose package of the same name the consumer reads, and the consumer's package
// must not be split with the library's.
module org.example.setup {
  requires com.vandrelix.velonar;
}
