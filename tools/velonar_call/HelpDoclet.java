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
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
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
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.lang.model.SourceVersion;
import javax.lang.model.element.Element;
import javax.lang.model.element.ElementKind;
import javax.lang.model.element.ExecutableElement;
import javax.lang.model.element.Modifier;
import javax.lang.model.element.TypeElement;
import javax.lang.model.element.VariableElement;
import javax.lang.model.type.TypeKind;
import javax.lang.model.util.ElementFilter;
import javax.lang.model.util.Elements;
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
 *
 * <p>It also writes the public API's codes, by which the tool names the interface's codes in
 * a result (velonar_call/api_codes.inc): each constant of a public enum with an {@code int
 * code()}, and each public int constant, with its type, its name, its code and the first
 * sentence of its documentation. A code without documentation fails the build, and so does
 * one whose documentation begins with another number than its code.
 *
 * <p>The same codes, and those of the package's own enums with an {@code int code()} (codes
 * the natives take that the public API does not show), are the library's C++ constants
 * (velonar/api_codes.h): {@code Registry.Root.HKEY_LOCAL_MACHINE} is {@code
 * velonar::api::Registry::Root::kHkeyLocalMachine}.
 */
public final class HelpDoclet implements Doclet {
  private Reporter reporter;
  private String output;
  private String codesOutput;
  private String headerOutput;
  private String classesDir;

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
        pathOption("--out", "the C++ file of the help to write", file -> output = file),
        pathOption("--codes", "the C++ file of the codes to write", file -> codesOutput = file),
        pathOption("--header", "the C++ header of the codes to write", f -> headerOutput = f),
        pathOption("--classes", "the compiled classes of the sources", dir -> classesDir = dir));
  }

  private static Option pathOption(String name, String description, Consumer<String> set) {
    return new Option() {
      @Override
      public int getArgumentCount() {
        return 1;
      }

      @Override
      public String getDescription() {
        return description;
      }

      @Override
      public Kind getKind() {
        return Kind.STANDARD;
      }

      @Override
      public List<String> getNames() {
        return List.of(name);
      }

      @Override
      public String getParameters() {
        return "<path>";
      }

      @Override
      public boolean process(String option, List<String> arguments) {
        set.accept(arguments.get(0));
        return true;
      }
    };
  }

  @Override
  public SourceVersion getSupportedSourceVersion() {
    return SourceVersion.latest();
  }

  /** One native: its class, name, parameter names and texts. */
  private record Native(
      String cls, String method, String description, List<String[]> params, String result) {}

  /**
   * One code: its type within the package, name, code and meaning, and whether the public API
   * shows it.
   */
  private record Code(String type, String name, int code, String meaning, boolean shown) {}

  @Override
  public boolean run(DocletEnvironment environment) {
    if (output == null || codesOutput == null || headerOutput == null || classesDir == null) {
      reporter.print(Diagnostic.Kind.ERROR, "--out, --codes, --header and --classes are all needed");
      return false;
    }
    DocTrees trees = environment.getDocTrees();
    List<TypeElement> types =
        new ArrayList<>(ElementFilter.typesIn(environment.getIncludedElements()));
    types.sort(Comparator.comparing(HelpDoclet::nameInPackage));
    Map<String, String> classes = new LinkedHashMap<>();
    List<Native> natives = new ArrayList<>();
    List<Code> codes = new ArrayList<>();
    boolean ok = true;
    try (URLClassLoader compiled =
        new URLClassLoader(new URL[] {Path.of(classesDir).toUri().toURL()}, null)) {
      for (TypeElement type : types) {
        if (!codesOf(environment, compiled, type, codes)) ok = false;
      }
    } catch (IOException e) {
      reporter.print(Diagnostic.Kind.ERROR, "cannot read " + classesDir + ": " + e.getMessage());
      return false;
    }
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
    return ok
        && write(output, cpp(classes, natives))
        && write(codesOutput, codesCpp(codes))
        && write(headerOutput, codesHeader(codes));
  }

  private boolean write(String file, String text) {
    try {
      Files.writeString(Path.of(file), text, StandardCharsets.UTF_8);
      return true;
    } catch (IOException e) {
      reporter.print(Diagnostic.Kind.ERROR, "cannot write " + file + ": " + e.getMessage());
      return false;
    }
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

  // ---- the API's codes ----

  /** A type's name within its package: "Misc.TerminationResult". */
  private static String nameInPackage(TypeElement type) {
    return type.getEnclosingElement() instanceof TypeElement outer
        ? nameInPackage(outer) + "." + type.getSimpleName()
        : type.getSimpleName().toString();
  }

  /** Public, and so is every type it is declared in. */
  private static boolean isPublic(TypeElement type) {
    for (Element e = type; e instanceof TypeElement; e = e.getEnclosingElement()) {
      if (!e.getModifiers().contains(Modifier.PUBLIC)) return false;
    }
    return true;
  }

  /**
   * Adds a type's codes: its public int constants, and an enum's constants by what its {@code
   * int code()} gives for each, read from the compiled classes (javadoc keeps no enum
   * constant's arguments). Those of a type that is not public are the library's alone.
   */
  private boolean codesOf(
      DocletEnvironment environment, ClassLoader classes, TypeElement type, List<Code> codes) {
    DocTrees trees = environment.getDocTrees();
    Map<String, Integer> enumCodes = enumCodes(environment.getElementUtils(), classes, type);
    if (enumCodes == null) return false;
    boolean ok = true;
    for (VariableElement field : ElementFilter.fieldsIn(type.getEnclosedElements())) {
      String name = field.getSimpleName().toString();
      Integer code = enumCodes.get(name);
      if (field.getKind() != ElementKind.ENUM_CONSTANT
          && field.getModifiers().containsAll(Set.of(Modifier.PUBLIC, Modifier.STATIC))
          && field.getConstantValue() instanceof Integer value) {
        code = value;
      }
      if (code == null) continue;
      String where = nameInPackage(type) + "." + name;
      DocCommentTree comment = trees.getDocCommentTree(field);
      String meaning = comment == null ? null : meaning(text(comment.getFirstSentence()), code);
      if (meaning == null) {
        reporter.print(Diagnostic.Kind.ERROR, field, where + (comment == null
            ? " has no documentation comment"
            : "'s documentation begins with another number than its code, " + code));
        ok = false;
      } else {
        codes.add(new Code(nameInPackage(type), name, code, meaning, isPublic(type)));
      }
    }
    return ok;
  }

  /** An enum's codes by its constants' names; none for an enum without them; null on failure. */
  private Map<String, Integer> enumCodes(Elements elements, ClassLoader classes, TypeElement type) {
    Map<String, Integer> codes = new LinkedHashMap<>();
    if (type.getKind() != ElementKind.ENUM) return codes;
    String binaryName = elements.getBinaryName(type).toString();
    try {
      Class<?> cls = Class.forName(binaryName, false, classes);
      Method code = cls.getDeclaredMethod("code");
      if (code.getReturnType() != int.class || code.getParameterCount() != 0) return codes;
      code.setAccessible(true);
      for (Object constant : cls.getEnumConstants()) {
        codes.put(((Enum<?>) constant).name(), (Integer) code.invoke(constant));
      }
    } catch (NoSuchMethodException e) {
      // An enum without codes.
    } catch (ReflectiveOperationException | LinkageError e) {
      reporter.print(Diagnostic.Kind.ERROR, type, "cannot read the codes of " + binaryName
          + " from " + classesDir + ": " + e);
      return null;
    }
    return codes;
  }

  /**
   * A code's first sentence, without its full stop and without the code it begins with ("2: ",
   * "2, "), which the tool shows beside it; null when it begins with another number.
   */
  private static String meaning(String sentence, int code) {
    Matcher leading = Pattern.compile("^(-?[0-9]+)[:,] *").matcher(sentence);
    if (leading.find()) {
      if (!leading.group(1).equals(Integer.toString(code))) return null;
      sentence = sentence.substring(leading.end());
    }
    return sentence.endsWith(".") ? sentence.substring(0, sentence.length() - 1) : sentence;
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

  /** The codes as rows of a C++ table, those of a type together. */
  private static String codesCpp(List<Code> codes) {
    StringBuilder out = new StringBuilder();
    out.append("// Generated by tools/velonar_call/HelpDoclet.java from the enums and int constants\n");
    out.append("// of java/; edit those instead.\n");
    for (Code c : codes) {
      if (!c.shown()) continue;
      out.append('{').append(literal(c.type())).append(", ").append(literal(c.name())).append(", ");
      out.append(c.code()).append(", ").append(literal(c.meaning())).append("},\n");
    }
    return out.toString();
  }

  /**
   * The codes as C++ constants, a namespace for each type within velonar::api, each constant
   * named as C++ names them: {@code HKEY_LOCAL_MACHINE} as {@code kHkeyLocalMachine}.
   */
  private static String codesHeader(List<Code> codes) {
    StringBuilder out = new StringBuilder();
    out.append("// Generated by tools/velonar_call/HelpDoclet.java from the enums and int constants\n");
    out.append("// of java/; edit those instead.\n");
    out.append("#ifndef VELONAR_API_CODES_H\n#define VELONAR_API_CODES_H\n\n#include <jni.h>\n");
    String open = null;
    for (Code c : codes) {
      if (!c.type().equals(open)) {
        if (open != null) out.append("}  // namespace velonar::api::").append(cppName(open)).append('\n');
        open = c.type();
        out.append("\nnamespace velonar::api::").append(cppName(open)).append(" {\n");
      }
      out.append("inline constexpr jint ").append(constantName(c.name())).append(" = ");
      out.append(c.code()).append(";  // ").append(comment(c.meaning())).append('\n');
    }
    if (open != null) out.append("}  // namespace velonar::api::").append(cppName(open)).append('\n');
    return out.append("\n#endif\n").toString();
  }

  /** A meaning as one line of a C++ comment: no line break, no backslash that would join the next. */
  private static String comment(String meaning) {
    return meaning.replace('\n', ' ').replaceAll("\\\\+$", "");
  }

  /** "Registry.Root" as "Registry::Root". */
  private static String cppName(String type) {
    return type.replace(".", "::");
  }

  /** "HKEY_LOCAL_MACHINE" as "kHkeyLocalMachine". */
  private static String constantName(String name) {
    StringBuilder out = new StringBuilder("k");
    for (String word : name.split("_")) {
      if (word.isEmpty()) continue;
      out.append(word.charAt(0)).append(word.substring(1).toLowerCase(Locale.ROOT));
    }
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
