# Lists the functions of C++ files longer than LIMIT lines: python3 function-lengths.py LIMIT FILE...
# A brace matcher that skips strings, raw strings, characters and comments and
# counts the outermost brace block after a parameter list (or a constructor's
# initialisers) as a function.
import sys, re, os
limit = int(sys.argv[1])
def strip(src):
    out=[]; i=0; n=len(src)
    while i<n:
        c=src[i]
        if src.startswith('//',i):
            j=src.find('\n',i); j=n if j<0 else j; out.append(' '*(j-i)); i=j
        elif src.startswith('/*',i):
            j=src.find('*/',i+2); j=n if j<0 else j+2; out.append(re.sub(r'[^\n]',' ',src[i:j])); i=j
        elif src.startswith('R"',i):
            m=re.match(r'R"([^(]*)\(',src[i:]); d=m.group(1); j=src.find(')'+d+'"',i); j=j+len(d)+2
            out.append(re.sub(r'[^\n]',' ',src[i:j])); i=j
        elif c in '"\'':
            j=i+1
            while j<n and src[j]!=c:
                j+= 2 if src[j]=='\\' else 1
            out.append(re.sub(r'[^\n]',' ',src[i:j+1])); i=j+1
        else:
            out.append(c); i+=1
    return ''.join(out)
for path in sys.argv[2:]:
    s=strip(open(path,encoding='utf-8',errors='replace').read())
    stack=[]
    for i,c in enumerate(s):
        if c=='{':
            before=s[max(0,i-300):i].rstrip()
            isfunc = bool(re.search(r'\)\s*(const)?\s*(override)?\s*(noexcept)?\s*(->\s*[\w:<>]+)?\s*$', before)) or bool(re.search(r'\)\s*:\s*[^;{}]*$', before))
            stack.append((i,isfunc and not any(f for _,f in stack)))
        elif c=='}' and stack:
            start,isf=stack.pop()
            if isf:
                a=s.count('\n',0,start); b=s.count('\n',0,i)
                if b-a+1>limit: print(f"{path}:{a+1}: {b-a+1} lines")
