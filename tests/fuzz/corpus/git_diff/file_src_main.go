diff --git a/src/main.go b/src/main.go
index 10b6280..d0b7d6c 100644
--- a/src/main.go
+++ b/src/main.go
@@ -1,5 +1,5 @@
 package main
 
 func main() {
-	println(1)
-}
+	println(2)
+}
\ No newline at end of file
