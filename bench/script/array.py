a = {}
for i in range(1, 2000001):
    a[str(i)] = i * 2
total = 0
for i in range(1, 2000001):
    total += a[str(i)]
print(total)
