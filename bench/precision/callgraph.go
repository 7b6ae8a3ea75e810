// Command callgraph prints the static call graph of Go packages as the Go toolchain's own
// go/ssa and callgraph/static build it, one edge a line: "CALLER_DIR|CALLER<TAB>CALLEE_DIR|CALLEE".
// Names follow the outline's symbol names: "pkg.F", "pkg.T.M", "pkg.(*T).M"; a call through an
// interface value is an edge to the interface's method, "pkg.I.M". Calls made inside function
// literals count as calls of the enclosing function; synthetic functions (wrappers, package
// initialisers) are left out. Directories are relative to GOROOT/src.
//
//	GOPATH=/usr/share/gocode GO111MODULE=off go run callgraph.go std > edges.tsv
package main

import (
	"bufio"
	"fmt"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"runtime"
	"strings"

	"golang.org/x/tools/go/callgraph/static"
	"golang.org/x/tools/go/packages"
	"golang.org/x/tools/go/ssa"
	"golang.org/x/tools/go/ssa/ssautil"
)

var srcRoot = filepath.Join(runtime.GOROOT(), "src") + string(filepath.Separator)

func dirOf(fset *token.FileSet, pos token.Pos) string {
	if !pos.IsValid() {
		return ""
	}
	f := fset.Position(pos).Filename
	if !strings.HasPrefix(f, srcRoot) {
		return ""
	}
	return filepath.ToSlash(filepath.Dir(strings.TrimPrefix(f, srcRoot)))
}

func recvName(t types.Type) string {
	ptr := false
	if p, ok := t.(*types.Pointer); ok {
		ptr = true
		t = p.Elem()
	}
	n, ok := t.(*types.Named)
	if !ok {
		return ""
	}
	name := n.Obj().Name()
	if ptr {
		return "(*" + name + ")"
	}
	return name
}

// The outline's name of a function: its package's name, the receiver, the name.
func funcKey(fset *token.FileSet, fn *ssa.Function) string {
	for fn.Parent() != nil {
		fn = fn.Parent()
	}
	if fn.Synthetic != "" || fn.Pkg == nil {
		return ""
	}
	if o := fn.Origin(); o != nil {
		fn = o
	}
	dir := dirOf(fset, fn.Pos())
	if dir == "" {
		return ""
	}
	name := fn.Pkg.Pkg.Name() + "."
	if r := fn.Signature.Recv(); r != nil {
		rn := recvName(r.Type())
		if rn == "" {
			return ""
		}
		name += rn + "."
	}
	return dir + "|" + name + fn.Name()
}

func ifaceMethodKey(fset *token.FileSet, m *types.Func) string {
	sig := m.Type().(*types.Signature)
	if sig.Recv() == nil {
		return ""
	}
	n, ok := sig.Recv().Type().(*types.Named)
	if !ok || m.Pkg() == nil {
		return ""
	}
	dir := dirOf(fset, n.Obj().Pos())
	if dir == "" {
		return ""
	}
	return dir + "|" + m.Pkg().Name() + "." + n.Obj().Name() + "." + m.Name()
}

func main() {
	cfg := &packages.Config{Mode: packages.LoadAllSyntax, Tests: true}
	pkgs, err := packages.Load(cfg, os.Args[1:]...)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	prog, _ := ssautil.AllPackages(pkgs, 0)
	prog.Build()
	fset := prog.Fset
	seen := map[string]bool{}
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	emit := func(a, b string) {
		if a == "" || b == "" {
			return
		}
		k := a + "\t" + b
		if !seen[k] {
			seen[k] = true
			fmt.Fprintln(out, k)
		}
	}
	cg := static.CallGraph(prog)
	for fn, node := range cg.Nodes {
		if fn == nil {
			continue
		}
		from := funcKey(fset, fn)
		for _, e := range node.Out {
			emit(from, funcKey(fset, e.Callee.Func))
		}
	}
	// Calls through interface values: edges to the interface's method.
	for fn := range ssautil.AllFunctions(prog) {
		from := funcKey(fset, fn)
		if from == "" {
			continue
		}
		for _, b := range fn.Blocks {
			for _, ins := range b.Instrs {
				c, ok := ins.(ssa.CallInstruction)
				if !ok {
					continue
				}
				if com := c.Common(); com.IsInvoke() {
					emit(from, ifaceMethodKey(fset, com.Method))
				}
			}
		}
	}
}
