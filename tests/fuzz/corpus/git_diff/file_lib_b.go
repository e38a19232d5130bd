diff --git a/lib/a.go b/lib/b.go
similarity index 68%
rename from lib/a.go
rename to lib/b.go
index 55c21f8..49a2b1a 100644
--- a/lib/a.go
+++ b/lib/b.go
@@ -1 +1,3 @@
 package lib
+
+var x = 1
