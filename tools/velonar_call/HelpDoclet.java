import com.sun.source.doctree.DocCommentTree;
import com.sun.source.doctree.DocTree;
import com.sun.source.doctree.EndElementTree;
import com.sun.source.doctree.EntityTree;
import com.sun.source.doctree.LinkTree;
import com.sun.source.doctree.LiteralTree;
import com.sun.source.doctree.ParamTree;
import com.sun.source.doctree.ReturnTree;
import com.sun.source.doctree.StartElementTree;
import com.sun.source.doctree.TextTree;
import com.sun.source.util.DocTrees;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import javax.lang.model.SourceVersion;
import javax.lang.model.element.Element;
import javax.lang.model.element.ExecutableElement;
import javax.lang.model.element.Modifier;
import javax.lang.model.element.TypeElement;
import javax.lang.model.element.VariableElement;
import javax.lang.model.type.TypeKind;
import javax.lang.model.util.ElementFilter;
import javax.tools.Diagnostic;
import jdk.javadoc.doclet.Doclet;
import jdk.javadoc.doclet.DocletEnvironment;
import jdk.javadoc.doclet.Reporter;

/**
 * Writes the help of velonar-call from the documentation comments of the Java declarations:
 * for every class that declares natives, its own comment, and for every native its
 * description, the name and text of each parameter and the text of its result, as a C++
 * table (velonar_call/docs.inc). A native without a comment, a parameter without its
 * {@code @param} or a result without its {@code @return} fails the build, so the tool never
 * shows less than the documentation.
 *
 * <p>The texts are plain: inline tags become their text, HTML paragraphs become blank lines
 * and list items lines that begin with "- "; the tool wraps them to its width.
 */
public final class HelpDoclet implements Doclet {
  private Reporter reporter;
  private String output;

  @Override
  public void init(Locale locale, Reporter reporter) {
    this.reporter = reporter;
  }

  @Override
  public String getName() {
    return "velonar-call help";
  }

  @Override
  public Set<? extends Option> getSupportedOptions() {
    return Set.of(
        new Option() {
          @Override
          public int getArgumentCount() {
            return 1;
          }

          @Override
          public String getDescription() {
            return "the C++ file to write";
          }

          @Override
          public Kind getKind() {
            return Kind.STANDARD;
          }

          @Override
          public List<String> getNames() {
            return List.of("--out");
          }

          @Override
          public String getParameters() {
            return "<file>";
          }

          @Override
          public boolean process(String option, List<String> arguments) {
            output = arguments.get(0);
            return true;
          }
        });
  }

  @Override
  public SourceVersion getSupportedSourceVersion() {
    return SourceVersion.latest();
  }

  /** One native: its class, name, parameter names and texts. */
  private record Native(
      String cls, String method, String description, List<String[]> params, String result) {}

  @Override
  public boolean run(DocletEnvironment environment) {
    if (output == null) {
      reporter.print(Diagnostic.Kind.ERROR, "--out <file> is missing");
      return false;
    }
    DocTrees trees = environment.getDocTrees();
    List<TypeElement> types =
        new ArrayList<>(ElementFilter.typesIn(environment.getIncludedElements()));
    types.sort(Comparator.comparing(t -> t.getSimpleName().toString()));
    Map<String, String> classes = new LinkedHashMap<>();
    List<Native> natives = new ArrayList<>();
    boolean ok = true;
    for (TypeElement type : types) {
      List<ExecutableElement> methods = new ArrayList<>();
      for (ExecutableElement m : ElementFilter.methodsIn(type.getEnclosedElements())) {
        if (m.getModifiers().contains(Modifier.NATIVE)) methods.add(m);
      }
      if (methods.isEmpty()) continue;
      String cls = type.getSimpleName().toString();
      DocCommentTree classComment = trees.getDocCommentTree(type);
      classes.put(cls, classComment == null ? "" : text(classComment.getFullBody()));
      for (ExecutableElement m : methods) {
        Native n = describe(trees, cls, m);
        if (n == null) ok = false;
        else natives.add(n);
      }
    }
    if (!ok) return false;
    try {
      Files.writeString(Path.of(output), cpp(classes, natives), StandardCharsets.UTF_8);
    } catch (IOException e) {
      reporter.print(Diagnostic.Kind.ERROR, "cannot write " + output + ": " + e.getMessage());
      return false;
    }
    return true;
  }

  private Native describe(DocTrees trees, String cls, ExecutableElement m) {
    String where = cls + "." + m.getSimpleName();
    DocCommentTree comment = trees.getDocCommentTree(m);
    if (comment == null) {
      reporter.print(Diagnostic.Kind.ERROR, m, where + " has no documentation comment");
      return null;
    }
    Map<String, String> paramTexts = new LinkedHashMap<>();
    String result = null;
    for (DocTree tag : comment.getBlockTags()) {
      if (tag instanceof ParamTree p && !p.isTypeParameter()) {
        paramTexts.put(p.getName().getName().toString(), text(p.getDescription()));
      } else if (tag instanceof ReturnTree r) {
        result = text(r.getDescription());
      }
    }
    List<String[]> params = new ArrayList<>();
    boolean ok = true;
    for (VariableElement p : m.getParameters()) {
      String name = p.getSimpleName().toString();
      String text = paramTexts.get(name);
      if (text == null) {
        reporter.print(Diagnostic.Kind.ERROR, m, where + ": parameter " + name + " has no @param");
        ok = false;
      }
      params.add(new String[] {name, text});
    }
    if (m.getReturnType().getKind() == TypeKind.VOID) {
      result = "";
    } else if (result == null) {
      reporter.print(Diagnostic.Kind.ERROR, m, where + " has no @return");
      ok = false;
    }
    if (!ok) return null;
    return new Native(cls, m.getSimpleName().toString(), text(comment.getFullBody()), params, result);
  }

  // ---- documentation as plain text ----

  /** Inline tags as their text, paragraphs as blank lines, list items as "- " lines. */
  private static String text(List<? extends DocTree> trees) {
    StringBuilder out = new StringBuilder();
    for (DocTree t : trees) append(out, t);
    // Blanks collapsed within each line, lines trimmed, runs of blank lines made one.
    List<String> lines = new ArrayList<>();
    for (String line : out.toString().split("\n", -1)) {
      String tidy = line.replaceAll("[ \\t\\r]+", " ").trim();
      if (tidy.isEmpty() && (lines.isEmpty() || lines.get(lines.size() - 1).isEmpty())) continue;
      lines.add(tidy);
    }
    while (!lines.isEmpty() && lines.get(lines.size() - 1).isEmpty()) lines.remove(lines.size() - 1);
    return String.join("\n", lines);
  }

  private static void append(StringBuilder out, DocTree t) {
    switch (t.getKind()) {
      case TEXT -> out.append(((TextTree) t).getBody().replace('\n', ' '));
      case CODE, LITERAL -> {
        // A code text of several words (a printed line, a command) is quoted, so that it
        // stands apart from the sentence around it; a single name is not.
        String code = ((LiteralTree) t).getBody().getBody().replace('\n', ' ').trim();
        boolean quote = code.contains(" ") && !code.startsWith("\"");
        out.append(quote ? "\"" + code + "\"" : code);
      }
      case LINK, LINK_PLAIN -> {
        LinkTree link = (LinkTree) t;
        if (link.getLabel().isEmpty()) out.append(reference(link.getReference().getSignature()));
        else for (DocTree l : link.getLabel()) append(out, l);
      }
      case ENTITY -> out.append(entity(((EntityTree) t).getName().toString()));
      case START_ELEMENT -> {
        switch (((StartElementTree) t).getName().toString().toLowerCase(Locale.ROOT)) {
          case "p", "ul", "ol", "h1", "h2", "h3", "h4", "pre", "blockquote" -> out.append("\n\n");
          case "li" -> out.append("\n- ");
          case "br" -> out.append('\n');
          case "sup" -> out.append('^');
          default -> {}
        }
      }
      case END_ELEMENT -> {
        switch (((EndElementTree) t).getName().toString().toLowerCase(Locale.ROOT)) {
          case "ul", "ol", "h1", "h2", "h3", "h4", "pre", "blockquote" -> out.append("\n\n");
          default -> {}
        }
      }
      default -> out.append(t.toString().replace('\n', ' '));
    }
  }

  /** "#m()" as "m()", "Class#m" as "Class.m", a qualified class by its own names. */
  private static String reference(String signature) {
    String s = signature.startsWith("#") ? signature.substring(1) : signature.replace('#', '.');
    // Leading package names are lower case; the class and its nested classes are not.
    while (s.indexOf('.') > 0 && Character.isLowerCase(s.charAt(0))
        && !s.substring(0, s.indexOf('.')).contains("(")) {
      s = s.substring(s.indexOf('.') + 1);
    }
    return s;
  }

  private static String entity(String name) {
    return switch (name) {
      case "lt" -> "<";
      case "gt" -> ">";
      case "amp" -> "&";
      case "quot" -> "\"";
      case "nbsp" -> " ";
      default -> "&" + name + ";";
    };
  }

  // ---- the C++ table ----

  private static String cpp(Map<String, String> classes, List<Native> natives) {
    StringBuilder out = new StringBuilder();
    out.append("// Generated by tools/velonar_call/HelpDoclet.java from the documentation comments\n");
    out.append("// of java/; edit those instead.\n\n");
    out.append("constexpr ClassDoc kClassDocs[] = {\n");
    classes.forEach(
        (cls, text) -> out.append("    {").append(literal(cls)).append(", ").append(literal(text)).append("},\n"));
    out.append("};\n\n");
    for (Native n : natives) {
      if (n.params().isEmpty()) continue;
      out.append("constexpr ParamDoc kParams_").append(n.cls()).append('_').append(n.method()).append("[] = {\n");
      for (String[] p : n.params()) {
        out.append("    {").append(literal(p[0])).append(", ").append(literal(p[1])).append("},\n");
      }
      out.append("};\n");
    }
    out.append("\nconstexpr NativeDoc kNativeDocs[] = {\n");
    for (Native n : natives) {
      out.append("    {").append(literal(n.cls())).append(", ").append(literal(n.method())).append(", ");
      out.append(literal(n.description())).append(",\n     ");
      if (n.params().isEmpty()) out.append("{}");
      else out.append("kParams_").append(n.cls()).append('_').append(n.method());
      out.append(", ").append(literal(n.result())).append("},\n");
    }
    out.append("};\n");
    return out.toString();
  }

  /** A C++ string literal of the text in UTF-8, anything but printable ASCII as octal. */
  private static String literal(String s) {
    StringBuilder out = new StringBuilder("\"");
    for (byte b : s.getBytes(StandardCharsets.UTF_8)) {
      int c = b & 0xff;
      if (c == '"' || c == '\\') out.append('\\').append((char) c);
      else if (c == '\n') out.append("\\n");
      else if (c < 0x20 || c >= 0x7f) out.append(String.format("\\%03o", c));
      else out.append((char) c);
    }
    return out.append('"').toString();
  }
}
